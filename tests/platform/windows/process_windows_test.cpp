// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/command_capture.h"
#include "platform/process.h"
#include "platform/tcp_probe.h"
#include "platform/wide_text.h"

namespace tarvelo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// The helper program is built next to the test program.
std::string echo_program() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return narrow((fs::path(self).parent_path() / L"process_echo_args.exe").wstring());
}

std::vector<std::string> read_lines(ChildProcess& child) {
    std::string out;
    char buffer[256];
    while (const std::size_t n = child.read_output(buffer, sizeof buffer)) out.append(buffer, n);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ProcessWindowsTest, ArgumentsRoundTripThroughTheCommandLine) {
    const std::string program = echo_program();
    const Args args{program,     "plain",         "two words", "",
                    "tab\there", "say \"hi\"",    R"(a\"b)",   R"(a\\b)",
                    R"(end\)",   R"(space end\)", "ü€",        R"(C:\Program Files\x)"};
    auto child = ChildProcess::start(args);
    const auto lines = read_lines(*child);
    EXPECT_EQ(child->wait(), 0);
    ASSERT_EQ(lines.size(), 3 + args.size() - 1);
    EXPECT_EQ(lines[0], "cwd " + narrow(fs::path(widen(program)).parent_path().wstring()));
    EXPECT_EQ(lines[1], "stdin empty");
    EXPECT_EQ(lines[2], "stderr line");  // merged into the same pipe
    for (std::size_t i = 1; i < args.size(); ++i) EXPECT_EQ(lines[2 + i], "[" + args[i] + "]");
}

TEST(ProcessWindowsTest, ReportsTheExitCode) {
    auto child = ChildProcess::start({echo_program(), "exit", "7"});
    read_lines(*child);
    EXPECT_EQ(child->wait(), 7);
    EXPECT_TRUE(child->has_exited());
    EXPECT_EQ(child->exit_code(), 7);
}

TEST(ProcessWindowsTest, TerminateEndsTheProgramAndWhatItStartedWithCodeOne) {
    auto child = ChildProcess::start({echo_program(), "spawn"});
    std::string out;
    char buffer[256];
    while (out.find("grandchild ") == std::string::npos || out.back() != '\n') {
        const std::size_t n = child->read_output(buffer, sizeof buffer);
        ASSERT_GT(n, 0u) << out;
        out.append(buffer, n);
    }
    const DWORD grandchild_id =
        static_cast<DWORD>(std::stoul(out.substr(out.find("grandchild ") + 11)));
    const HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, grandchild_id);
    ASSERT_NE(grandchild, nullptr);
    EXPECT_FALSE(child->wait_for(100ms));
    EXPECT_FALSE(child->has_exited());
    EXPECT_EQ(child->exit_code(), std::nullopt);
    child->terminate();
    EXPECT_TRUE(child->wait_for(5s));
    EXPECT_EQ(child->exit_code(), 1);
    EXPECT_EQ(WaitForSingleObject(grandchild, 5000), WAIT_OBJECT_0);
    CloseHandle(grandchild);
    child->kill();  // after the end: nothing happens
    EXPECT_EQ(child->wait(), 1);
}

// The program has exited, what it started has not: the job still reaches it.
TEST(ProcessWindowsTest, TerminateReachesWhatAnExitedProgramLeftBehind) {
    auto child = ChildProcess::start({echo_program(), "leave"});
    std::string out;
    char buffer[256];
    while (out.find("grandchild ") == std::string::npos || out.back() != '\n') {
        const std::size_t n = child->read_output(buffer, sizeof buffer);
        ASSERT_GT(n, 0u) << out;
        out.append(buffer, n);
    }
    const DWORD grandchild_id =
        static_cast<DWORD>(std::stoul(out.substr(out.find("grandchild ") + 11)));
    const HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, grandchild_id);
    ASSERT_NE(grandchild, nullptr);
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(WaitForSingleObject(grandchild, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    child->terminate();
    EXPECT_EQ(WaitForSingleObject(grandchild, 5000), WAIT_OBJECT_0);
    CloseHandle(grandchild);
    while (child->read_output(buffer, sizeof buffer) > 0) {
    }
    EXPECT_EQ(child->exit_code(), 0);  // the program's own code stays
}

std::string sibling(const wchar_t* name) {
    return narrow((fs::path(widen(echo_program())).parent_path() / name).wstring());
}

// The number after `key` in `text`.
DWORD id_after(const std::string& text, const std::string& key) {
    const auto at = text.find(key);
    return at == std::string::npos ? 0
                                   : static_cast<DWORD>(std::stoul(text.substr(at + key.size())));
}

// A program that ends without stopping its child, by an exit or a crash without any clean-up:
// the job's last handle closes with it, and that ends the child and the grandchild.
TEST(ProcessWindowsTest, ChildDoesNotOutliveAParentThatEndsWithoutStoppingIt) {
    for (const std::string mode : {"exit", "crash"}) {
        SCOPED_TRACE(mode);
        const std::string event_name =
            "Local\\tarvelo-orphan-" + std::to_string(GetCurrentProcessId()) + "-" + mode;
        const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, widen(event_name).c_str());
        ASSERT_NE(go, nullptr);
        auto parent =
            ChildProcess::start({sibling(L"orphan_parent.exe"), mode, echo_program(), event_name});
        std::string out;
        char buffer[256];
        while (out.find("grandchild ") == std::string::npos || out.back() != '\n') {
            const std::size_t n = parent->read_output(buffer, sizeof buffer);
            ASSERT_GT(n, 0u) << out;
            out.append(buffer, n);
        }
        const DWORD access = SYNCHRONIZE | PROCESS_TERMINATE;
        const HANDLE child = OpenProcess(access, FALSE, id_after(out, "self "));
        const HANDLE grandchild = OpenProcess(access, FALSE, id_after(out, "grandchild "));
        ASSERT_NE(child, nullptr) << out;
        ASSERT_NE(grandchild, nullptr) << out;
        SetEvent(go);
        parent->wait();
        EXPECT_EQ(WaitForSingleObject(child, 10000), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(grandchild, 10000), WAIT_OBJECT_0);
        // Whatever survived a failure must not outlive the test.
        TerminateProcess(child, 1);
        TerminateProcess(grandchild, 1);
        CloseHandle(child);
        CloseHandle(grandchild);
        CloseHandle(go);
    }
}

TEST(ProcessWindowsTest, StopRequestEndsACapturedCommand) {
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    // Sleeps forever unless ended; the limit is far away.
    const auto result = run_captured({echo_program(), "sleep"}, 600s, stop.get_token());
    stopper.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, -1);
}

TEST(ProcessWindowsTest, MissingProgramCarriesTheSystemReason) {
    const std::string missing =
        narrow((fs::path(widen(echo_program())).parent_path() / L"fehlt.exe").wstring());
    try {
        ChildProcess::start({missing});
        ADD_FAILURE() << "started";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ERROR_FILE_NOT_FOUND);
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
}

TEST(ProcessWindowsTest, TcpProbeSeesAListenerAndAClosedPort) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    int size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const int port = ntohs(address.sin_port);
    EXPECT_TRUE(tcp_connect_succeeds("127.0.0.1", port, 2s));
    closesocket(listener);
    EXPECT_FALSE(tcp_connect_succeeds("127.0.0.1", port, 2s));
    WSACleanup();
}

}  // namespace
}  // namespace tarvelo::platform
