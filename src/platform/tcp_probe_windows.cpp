#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/tcp_probe.h"
#include "platform/wide_text.h"

namespace tarvelo::platform {

namespace {

using Clock = std::chrono::steady_clock;

bool winsock_ready() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

bool connect_one(const ADDRINFOW& ai, Clock::time_point deadline) {
    const SOCKET s = socket(ai.ai_family, ai.ai_socktype, ai.ai_protocol);
    if (s == INVALID_SOCKET) return false;
    bool ok = false;
    u_long non_blocking = 1;
    if (ioctlsocket(s, FIONBIO, &non_blocking) == 0) {
        if (connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0) {
            ok = true;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() > 0) {
                fd_set writable, failed;
                FD_ZERO(&writable);
                FD_ZERO(&failed);
                FD_SET(s, &writable);
                FD_SET(s, &failed);
                timeval tv{static_cast<long>(left.count() / 1000000),
                           static_cast<long>(left.count() % 1000000)};
                // Windows reports a refused connection in the exception set.
                if (select(0, nullptr, &writable, &failed, &tv) == 1 && FD_ISSET(s, &writable)) {
                    int error = 0;
                    int len = sizeof error;
                    ok = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                                    &len) == 0 &&
                         error == 0;
                }
            }
        }
    }
    closesocket(s);
    return ok;
}

}  // namespace

bool tcp_connect_succeeds(const std::string& host, int port,
                          std::chrono::duration<double> timeout) {
    if (port <= 0 || port > 65535 || timeout.count() <= 0 || !winsock_ready()) return false;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::min(
                                             timeout, std::chrono::duration<double>(86400)));
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(widen(host).c_str(), std::to_wstring(port).c_str(), &hints, &found) != 0)
        return false;
    std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> list(found, &FreeAddrInfoW);
    for (const ADDRINFOW* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        if (connect_one(*ai, deadline)) return true;
        if (Clock::now() >= deadline) break;
    }
    return false;
}

}  // namespace tarvelo::platform
