#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace tarvelo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

fs::path write_script(const test::TempFolder& dir, const std::string& name,
                      const std::string& body) {
    const fs::path path = dir.write(name, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

std::string read_all(ChildProcess& child) {
    std::string out;
    char buffer[256];
    while (const std::size_t n = child.read_output(buffer, sizeof buffer)) out.append(buffer, n);
    return out;
}

TEST(ChildProcessTest, PassesArgumentsUnchangedWithoutAShell) {
    test::TempFolder dir;
    const auto script =
        write_script(dir, "echo.exe", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    const Args args{script.string(), "two words", "", "$HOME", "a;b", "\"q\"", "*", "ü"};
    auto child = ChildProcess::start(args);
    EXPECT_EQ(read_all(*child), "[two words]\n[]\n[$HOME]\n[a;b]\n[\"q\"]\n[*]\n[ü]\n");
    EXPECT_EQ(child->wait(), 0);
}

TEST(ChildProcessTest, RunsInTheExecutablesFolderWithMergedOutputAndNoInput) {
    test::TempFolder dir;
    const auto script = write_script(dir, "bin/tool.exe",
                                     "pwd\n"
                                     "echo to-stderr >&2\n"
                                     "if read line; then echo got-input; else echo no-input; fi\n");
    auto child = ChildProcess::start({script.string()});
    EXPECT_EQ(read_all(*child),
              fs::canonical(dir.path() / "bin").string() + "\nto-stderr\nno-input\n");
    EXPECT_EQ(child->wait(), 0);
}

TEST(ChildProcessTest, ReportsExitCodes) {
    struct Case {
        std::string body;
        int code;
    };
    const std::vector<Case> cases{
        {"exit 0\n", 0},
        {"exit 3\n", 3},
        {"exit 255\n", 255},
        // Killed by a signal it did not get from us: shell convention.
        {"kill -KILL $$\n", 128 + 9},
        {"kill -TERM $$\n", 128 + 15},
    };
    test::TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto child = ChildProcess::start({write_script(dir, "code.exe", c.body).string()});
        EXPECT_EQ(child->wait(), c.code);
        EXPECT_TRUE(child->has_exited());
        EXPECT_EQ(child->exit_code(), c.code);
    }
}

TEST(ChildProcessTest, TerminatedProcessReportsOneEvenWhenItExitsCleanly) {
    test::TempFolder dir;
    // Closing the output first tells the test that the trap is installed.
    const auto script = write_script(dir, "graceful.exe",
                                     "trap 'exit 0' TERM\n"
                                     "exec >/dev/null 2>&1\n"
                                     "while :; do sleep 0.05; done\n");
    auto child = ChildProcess::start({script.string()});
    EXPECT_EQ(read_all(*child), "");
    EXPECT_FALSE(child->wait_for(100ms));
    EXPECT_FALSE(child->has_exited());
    EXPECT_EQ(child->exit_code(), std::nullopt);
    child->terminate();
    ASSERT_TRUE(child->wait_for(5s));
    EXPECT_EQ(child->exit_code(), 1);
    // Signals after the end change nothing.
    child->terminate();
    child->kill();
    EXPECT_EQ(child->wait(), 1);
}

TEST(ChildProcessTest, KillEndsAProcessThatIgnoresTerminate) {
    test::TempFolder dir;
    const auto script = write_script(dir, "stubborn.exe",
                                     "trap '' TERM\n"
                                     "exec >/dev/null 2>&1\n"
                                     "while :; do sleep 0.05; done\n");
    auto child = ChildProcess::start({script.string()});
    EXPECT_EQ(read_all(*child), "");
    child->terminate();
    EXPECT_FALSE(child->wait_for(300ms));
    child->kill();
    ASSERT_TRUE(child->wait_for(5s));
    EXPECT_EQ(child->exit_code(), 1);
}

TEST(ChildProcessTest, StartFailuresCarryTheSystemReason) {
    test::TempFolder dir;
    const auto not_executable = dir.write("plain.exe", "#!/bin/sh\n");
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        fs::path path;
        std::errc reason;
    };
    for (const auto& c : {Case{dir.path() / "missing.exe", std::errc::no_such_file_or_directory},
                          Case{not_executable, std::errc::permission_denied}}) {
        SCOPED_TRACE(c.path.string());
        try {
            ChildProcess::start({c.path.string()});
            ADD_FAILURE() << "started";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::make_error_code(c.reason));
            EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(ChildProcess::start({}), std::invalid_argument);
}

// True once the process is gone or a zombie nobody reaps (waits up to `limit`).
bool ends_within(long pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string content;
        if (!std::getline(stat, content)) return true;
        const auto state = content.find(") ");
        if (state != std::string::npos && (content[state + 2] == 'Z' || content[state + 2] == 'X'))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool ends(long pid) { return ends_within(pid, 20s); }

// A program that ends without stopping its child: whether it exits or crashes (no clean-up runs
// at all), whether the child still runs or has exited leaving its own child behind, nothing of
// the child's group is left.
TEST(ChildProcessTest, ChildDoesNotOutliveAParentThatEndsWithoutStoppingIt) {
    test::TempFolder dir;
    const auto waits = write_script(dir, "waits", "sleep 1000 &\necho $$ $!\nwait\n");
    const auto leaves = write_script(dir, "leaves", "sleep 1000 &\necho $$ $!\nexit 0\n");
    for (const auto& miner : {waits, leaves}) {
        for (const std::string mode : {"exit", "crash"}) {
            SCOPED_TRACE(miner.filename().string() + " " + mode);
            auto parent = ChildProcess::start({ORPHAN_PARENT, mode, miner.string()});
            std::istringstream line(read_all(*parent));
            parent->wait();
            long child = 0, background = 0;
            line >> child >> background;
            ASSERT_GT(background, 0) << line.str();
            EXPECT_TRUE(ends(child));
            EXPECT_TRUE(ends(background));
            ::kill(static_cast<pid_t>(background), SIGKILL);  // never left behind by the test
        }
    }
}

// The started program has exited, what it started has not: the run goes on, and the group can
// still be stopped.
TEST(ChildProcessTest, GroupStaysReachableAfterTheProgramExits) {
    test::TempFolder dir;
    const auto miner = write_script(dir, "leaves", "sleep 1000 &\necho $$ $!\nexit 3\n");
    auto child = ChildProcess::start({miner.string()});
    std::string first;
    char c = 0;
    while (child->read_output(&c, 1) == 1 && c != '\n') first.push_back(c);
    std::istringstream line(first);
    long pid = 0, background = 0;
    line >> pid >> background;
    ASSERT_GT(background, 0) << first;
    EXPECT_EQ(child->wait(), 3);
    EXPECT_FALSE(ends_within(background, 200ms));
    child->terminate();
    EXPECT_EQ(read_all(*child), "");  // the pipe closes once the group is gone
    EXPECT_TRUE(ends(background));
    EXPECT_EQ(child->exit_code(), 3);  // the program's own code stays
}

TEST(WindowsCommandLineTest, QuotesOnlyWhatWindowsWouldSplit) {
    struct Case {
        Args args;
        std::string line;
    };
    const std::vector<Case> cases{
        {{"C:\\Miner\\xmrig.exe", "-o", "127.0.0.1:18081"},
         R"(C:\Miner\xmrig.exe -o 127.0.0.1:18081)"},
        {{"C:\\Program Files\\x.exe", ""}, R"("C:\Program Files\x.exe" "")"},
        {{"tab\there"}, "\"tab\there\""},
        {{R"(say "hi")"}, R"("say \"hi\"")"},
        {{R"(a\"b)"}, R"(a\\\"b)"},
        {{R"(a\\b)"}, R"(a\\b)"},
        {{R"(trailing\)"}, R"(trailing\)"},
        {{R"(dir with space\)"}, R"("dir with space\\")"},
        {{R"(two\\ end\\)"}, R"("two\\ end\\\\")"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(windows_command_line(c.args), c.line);
    }
}

}  // namespace
}  // namespace tarvelo::platform
