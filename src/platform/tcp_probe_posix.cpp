#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/tcp_probe.h"

namespace tarvelo::platform {

namespace {

using Clock = std::chrono::steady_clock;

bool connect_one(const addrinfo& ai, Clock::time_point deadline) {
    const int fd =
        socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0) return false;
    bool ok = false;
    if (connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLOUT, 0};
            const int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r == 1) {
                int error = 0;
                socklen_t len = sizeof error;
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            }
            break;
        }
    }
    close(fd);
    return ok;
}

}  // namespace

bool tcp_connect_succeeds(const std::string& host, int port,
                          std::chrono::duration<double> timeout) {
    if (port <= 0 || port > 65535 || timeout.count() <= 0) return false;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::min(
                                             timeout, std::chrono::duration<double>(86400)));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        if (connect_one(*ai, deadline)) return true;
        if (Clock::now() >= deadline) break;
    }
    return false;
}

}  // namespace tarvelo::platform
