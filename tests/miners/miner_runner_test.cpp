#include "miners/miner_runner.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "core/coin_catalog.h"
#include "miners/miner_adapters.h"
#include "miners/miner_launch.h"
#include "platform/private_file.h"
#include "support/temp_folder.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Fake miners are shell scripts carrying the real programs' file names.
std::string write_miner(const test::TempFolder& dir, const std::string& name,
                        const std::string& body) {
    const fs::path path = dir.write(name, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

// Collects what the output thread delivers; shared with the callbacks so that it outlives them.
class Collector {
  public:
    static std::shared_ptr<Collector> make() { return std::make_shared<Collector>(); }

    MinerRunner::LineCallback on_line(const std::shared_ptr<Collector>& self) {
        return [self](MinerRunner::Generation generation, const std::string& line) {
            std::lock_guard lock(self->mutex_);
            self->lines_.push_back(line);
            self->generations_.push_back(generation);
            self->changed_.notify_all();
        };
    }
    MinerRunner::ExitCallback on_exit(const std::shared_ptr<Collector>& self) {
        return [self](MinerRunner::Generation generation, int code) {
            std::lock_guard lock(self->mutex_);
            self->codes_.push_back(code);
            self->generations_.push_back(generation);
            self->changed_.notify_all();
        };
    }

    // The exit code, once the exit callback has run (waits up to 20 s).
    std::optional<int> exit_code() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return !codes_.empty(); });
        if (codes_.empty()) return std::nullopt;
        return codes_.front();
    }
    bool wait_for_lines(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
    }
    Lines lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::size_t exit_calls() {
        std::lock_guard lock(mutex_);
        return codes_.size();
    }
    // The generation passed with every line and with the exit code, in order.
    std::vector<MinerRunner::Generation> generations() {
        std::lock_guard lock(mutex_);
        return generations_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Lines lines_;
    std::vector<int> codes_;
    std::vector<MinerRunner::Generation> generations_;
};

MinerRunner::Generation start(MinerRunner& runner, const std::vector<std::string>& args,
                              const std::shared_ptr<Collector>& sink) {
    return runner.start(MinerLaunch::without_secrets(args), sink->on_line(sink),
                        sink->on_exit(sink));
}

// True once the process is gone or a zombie nobody reaps (waits up to 20 s).
bool ends(long pid) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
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

// "<miner pid> <pid of what it started in the background>" from the first output line.
std::pair<long, long> pids_of(const std::string& line) {
    std::istringstream in(line);
    long miner = 0, background = 0;
    in >> miner >> background;
    return {miner, background};
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The fixture's lines with trailing blanks removed, as the runner must deliver them.
Lines expected_lines(const std::string& raw) {
    Lines lines;
    std::istringstream in(raw);
    for (std::string line; std::getline(in, line);) {
        line.erase(line.find_last_not_of(" \t") + 1);
        lines.push_back(line);
    }
    return lines;
}

TEST(MinerRunnerTest, DeliversRealMinerLogsAndTheExitCode) {
    struct Case {
        std::string fixture;
        std::string miner;
        bool crlf;  // printed with Windows line breaks
        int exit_code;
        std::optional<double> hashrate;  // worked out by hand from the two patterns
    };
    const std::vector<Case> cases{
        // 10s/60s/15m gives 10982.0, the speed line's "max 11188.3 H/s", then the final
        // "benchmark finished ... (11065.4 h/s)" wins.
        {"xmrig_log_bench_1M_6.16.2_windows.txt", "xmrig.exe", true, 0, 11065.4},
        // Only the speed line: pattern 2 skips "n/a H/s" and takes "max 428.8 H/s".
        {"xmrig_log_mining_accepted_6.17.0_linux.txt", "xmrig.exe", false, 0, 428.8},
        {"cpuminer_opt_log_25.3_startup_windows.txt", "cpuminer-avx2.exe", true, 1, std::nullopt},
        // "Hash rate 2285.23h/s" carries no "speed" keyword.
        {"cpuminer_opt_log_24.x_periodic_report.txt", "cpuminer-sse2.exe", false, 0, std::nullopt},
        // Rates without a "speed" keyword are not taken, not even "(11.10Mh/s)".
        {"cpuminer_opt_log_24.5_zero_hashrate_solo.txt", "cpuminer-sse2.exe", false, 0,
         std::nullopt},
        {"trex_log_hashrate_report_lines.txt", "t-rex.exe", false, 0, std::nullopt},
        // The "Speed" heading has no number before "H/s" on its line.
        {"gminer_log_2.60_ethash_table.txt", "miner.exe", false, 2, std::nullopt},
        {"trex_log_0.26.8_startup_idle_windows.txt", "t-rex.exe", true, 0, std::nullopt},
    };
    test::TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string miner = write_miner(
            dir, c.miner, c.crlf ? "sed 's/$/\\r/' \"$1\"\nexit $2\n" : "cat \"$1\"\nexit $2\n");
        MinerRunner runner;
        auto sink = Collector::make();
        start(runner, {miner, test::fixture_path(c.fixture).string(), std::to_string(c.exit_code)},
              sink);
        EXPECT_EQ(sink->exit_code(), c.exit_code);
        EXPECT_FALSE(runner.running());
        const Lines lines = sink->lines();
        EXPECT_EQ(lines, expected_lines(test::read_text(test::fixture_path(c.fixture))));
        EXPECT_EQ(extract_hashrate(joined(lines)), c.hashrate);
        EXPECT_EQ(sink->exit_calls(), 1u);
    }
}

TEST(MinerRunnerTest, SplitsLinesOnEveryBreakAndReplacesInvalidBytes) {
    test::TempFolder dir;
    // The pauses split a CR LF pair and a two-byte UTF-8 sequence across reads.
    const std::string miner = write_miner(dir, "xmrig.exe",
                                          "printf 'a\\r\\nb\\rc\\n'\n"
                                          "printf '\\377d \\t\\n'\n"
                                          "printf 'x\\r'; sleep 0.2; printf '\\ny\\n'\n"
                                          "printf '\\303'; sleep 0.2; printf '\\244\\n\\n'\n"
                                          "printf 'tail  '\n");
    MinerRunner runner;
    auto sink = Collector::make();
    start(runner, {miner}, sink);
    EXPECT_EQ(sink->exit_code(), 0);
    EXPECT_EQ(sink->lines(), (Lines{"a", "b", "c", "\uFFFDd", "x", "y", "ä", "", "tail"}));
}

TEST(MinerRunnerTest, CallbacksRunOnTheNamedOutputThread) {
    test::TempFolder dir;
    const std::string miner = write_miner(dir, "xmrig.exe", "echo hello\n");
    auto thread_name = [] { return test::read_text("/proc/thread-self/comm"); };
    MinerRunner runner;
    auto sink = Collector::make();
    std::mutex mutex;
    std::vector<std::string> names;
    runner.start(
        MinerLaunch::without_secrets({miner}),
        [&](MinerRunner::Generation, const std::string&) {
            std::lock_guard lock(mutex);
            names.push_back(thread_name());
        },
        [&, sink](MinerRunner::Generation generation, int code) {
            {
                std::lock_guard lock(mutex);
                names.push_back(thread_name());
            }
            sink->on_exit(sink)(generation, code);
        });
    ASSERT_EQ(sink->exit_code(), 0);
    std::lock_guard lock(mutex);
    EXPECT_EQ(names, (std::vector<std::string>{"miner-output\n", "miner-output\n"}));
}

TEST(MinerRunnerTest, OnlyOneMinerRunsAtATime) {
    test::TempFolder dir;
    const std::string slow = write_miner(dir, "xmrig.exe", "echo first\nsleep 0.5\nexit 4\n");
    const std::string quick = write_miner(dir, "t-rex.exe", "echo second\n");
    MinerRunner runner;
    EXPECT_FALSE(runner.running());
    EXPECT_EQ(runner.generation(), 0u);
    auto first = Collector::make();
    EXPECT_EQ(start(runner, {slow}, first), 1u);
    EXPECT_TRUE(runner.running());
    auto rejected = Collector::make();
    try {
        start(runner, {quick}, rejected);
        ADD_FAILURE() << "second start accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Ein Miner läuft bereits.");
    }
    EXPECT_EQ(runner.generation(), 1u);
    // The first miner ends by itself; then a new start is accepted.
    EXPECT_EQ(first->exit_code(), 4);
    EXPECT_FALSE(runner.running());
    auto second = Collector::make();
    EXPECT_EQ(start(runner, {quick}, second), 2u);
    EXPECT_EQ(runner.generation(), 2u);
    EXPECT_EQ(second->exit_code(), 0);
    EXPECT_EQ(first->lines(), Lines{"first"});
    EXPECT_EQ(second->lines(), Lines{"second"});
    // Every call carries the generation of its own run.
    EXPECT_EQ(first->generations(), (std::vector<MinerRunner::Generation>{1, 1}));
    EXPECT_EQ(second->generations(), (std::vector<MinerRunner::Generation>{2, 2}));
    EXPECT_EQ(rejected->exit_calls(), 0u);
    EXPECT_TRUE(rejected->lines().empty());
}

TEST(MinerRunnerTest, StopEndsTheMinerWithExitCodeOne) {
    test::TempFolder dir;
    const std::string miner =
        write_miner(dir, "xmrig.exe", "echo ready\nwhile :; do sleep 0.05; done\n");
    MinerRunner runner;
    runner.stop();  // nothing started: nothing happens
    auto sink = Collector::make();
    start(runner, {miner}, sink);
    ASSERT_TRUE(sink->wait_for_lines(1));
    runner.stop();
    EXPECT_FALSE(runner.running());
    EXPECT_EQ(sink->exit_code(), 1);
    runner.stop();  // already ended: returns at once
    EXPECT_EQ(sink->exit_calls(), 1u);
    EXPECT_EQ(sink->lines(), Lines{"ready"});
}

TEST(MinerRunnerTest, StopKillsAMinerThatIgnoresTerminate) {
    test::TempFolder dir;
    const std::string miner =
        write_miner(dir, "xmrig.exe", "trap '' TERM\necho ready\nwhile :; do sleep 0.05; done\n");
    MinerRunner runner;
    auto sink = Collector::make();
    start(runner, {miner}, sink);
    ASSERT_TRUE(sink->wait_for_lines(1));
    runner.stop(300ms);
    EXPECT_FALSE(runner.running());
    EXPECT_EQ(sink->exit_code(), 1);
}

TEST(MinerRunnerTest, StopAlsoEndsWhatTheMinerStarted) {
    test::TempFolder dir;
    // The background sleep holds the output pipe: the exit callback can only come once it is gone.
    const std::string miner = write_miner(dir, "miner.exe", "sleep 1000 &\necho started\nwait\n");
    MinerRunner runner;
    auto sink = Collector::make();
    start(runner, {miner}, sink);
    ASSERT_TRUE(sink->wait_for_lines(1));
    runner.stop();
    EXPECT_EQ(sink->exit_code(), 1);
}

TEST(MinerRunnerTest, FailedStartKeepsThePreviousState) {
    test::TempFolder dir;
    const std::string done = write_miner(dir, "xmrig.exe", "exit 0\n");
    MinerRunner runner;
    auto sink = Collector::make();
    start(runner, {done}, sink);
    ASSERT_EQ(sink->exit_code(), 0);
    auto never = Collector::make();
    EXPECT_THROW(start(runner, {(dir.path() / "fehlt" / "xmrig.exe").string()}, never),
                 std::system_error);
    EXPECT_THROW(start(runner, {}, never), InvalidValueError);
    EXPECT_FALSE(runner.running());
    EXPECT_EQ(runner.generation(), 1u);
    runner.stop();
    EXPECT_EQ(never->exit_calls(), 0u);
}

// Stop and a natural exit racing each other: one exit callback, no crash, no data race.
TEST(MinerRunnerTest, StopRacingANaturalExitIsSafe) {
    test::TempFolder dir;
    const std::string miner = write_miner(dir, "xmrig.exe", "echo bye\nexit 7\n");
    MinerRunner runner;
    for (int i = 0; i < 20; ++i) {
        auto sink = Collector::make();
        start(runner, {miner}, sink);
        std::thread stopper([&] { runner.stop(); });
        while (runner.running()) std::this_thread::yield();
        stopper.join();
        const auto code = sink->exit_code();
        ASSERT_TRUE(code == 7 || code == 1) << (code ? *code : -1);
        EXPECT_EQ(sink->exit_calls(), 1u);
    }
}

TEST(MinerRunnerTest, ThrowingCallbacksNeitherBlockTheMinerNorEndTheProgram) {
    test::TempFolder dir;
    // Far more than a pipe holds after the first line: a pump that stopped reading would leave
    // the miner blocked and the exit callback would never come.
    const std::string miner = write_miner(
        dir, "xmrig.exe", "echo first\nhead -c 1000000 /dev/zero | tr '\\0' 'x'\necho\nexit 5\n");
    MinerRunner runner;
    auto sink = Collector::make();
    std::atomic<int> line_calls = 0;
    runner.start(
        MinerLaunch::without_secrets({miner}),
        [&](MinerRunner::Generation, const std::string&) {
            ++line_calls;
            throw std::runtime_error("display gone");
        },
        sink->on_exit(sink));
    EXPECT_EQ(sink->exit_code(), 5);
    EXPECT_EQ(line_calls, 1);

    // A throwing exit callback must not take the program down either.
    std::promise<void> exit_called;
    runner.start(MinerLaunch::without_secrets({miner}), nullptr, [&](MinerRunner::Generation, int) {
        exit_called.set_value();
        throw std::runtime_error("display gone");
    });
    EXPECT_EQ(exit_called.get_future().wait_for(20s), std::future_status::ready);
}

TEST(MinerRunnerTest, MinerInheritsNoDescriptorsOfThisProgram) {
    test::TempFolder dir;
    const fs::path marker = dir.write("marker.txt", "");
    // fopen gives a descriptor without close-on-exec, as code elsewhere in the program might.
    std::FILE* leak = std::fopen(marker.c_str(), "r");
    ASSERT_NE(leak, nullptr);
    const std::string miner =
        write_miner(dir, "xmrig.exe", "readlink \"/proc/$$/fd/$1\" || echo closed\n");
    MinerRunner runner;
    auto sink = Collector::make();
    start(runner, {miner, std::to_string(fileno(leak))}, sink);
    EXPECT_EQ(sink->exit_code(), 0);
    std::fclose(leak);
    EXPECT_EQ(sink->lines(), Lines{"closed"});
}

TEST(MinerRunnerTest, DestroyingTheRunnerEndsTheMinerAndWhatItStarted) {
    test::TempFolder dir;
    const std::string miner = write_miner(dir, "t-rex.exe", "sleep 1000 &\necho $$ $!\nwait\n");
    auto sink = Collector::make();
    {
        MinerRunner runner;
        start(runner, {miner}, sink);
        ASSERT_TRUE(sink->wait_for_lines(1));
    }
    const auto [miner_pid, background_pid] = pids_of(sink->lines().at(0));
    ASSERT_GT(background_pid, 0);
    EXPECT_EQ(sink->exit_code(), 1);
    EXPECT_TRUE(ends(miner_pid));
    EXPECT_TRUE(ends(background_pid));
}

// The parent-death signal follows the thread that created the child; a miner started from a
// worker thread must survive that worker.
TEST(MinerRunnerTest, MinerOutlivesTheThreadThatStartedIt) {
    test::TempFolder dir;
    const fs::path go = dir.path() / "go";
    const std::string miner = write_miner(
        dir, "xmrig.exe", "echo ready\nwhile [ ! -e \"$1\" ]; do sleep 0.05; done\nexit 0\n");
    MinerRunner runner;
    auto sink = Collector::make();
    std::thread([&] { start(runner, {miner, go.string()}, sink); }).join();
    ASSERT_TRUE(sink->wait_for_lines(1));
    // Give a signal sent at the thread's end the time to arrive before the miner may finish.
    std::this_thread::sleep_for(200ms);
    std::ofstream(go).put('\n');
    EXPECT_EQ(sink->exit_code(), 0);
}

// A TCP listener on one loopback address, or none when the address is not available here.
class Listener {
  public:
    explicit Listener(const std::string& address) {
        port_ = server_.bind_to_any_port(address);
        if (port_ <= 0) return;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() before the loop runs would be lost and the join would hang.
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Listener() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
};

TEST(LocalDaemonReachableTest, ProbesHostAndPortOfTheEndpoint) {
    Listener listener("127.0.0.1");
    ASSERT_GT(listener.port(), 0);
    const std::string port = std::to_string(listener.port());
    int closed_port = 0;
    {
        Listener gone("127.0.0.1");
        closed_port = gone.port();
    }
    struct Case {
        std::string endpoint;
        bool reachable;
    };
    const std::vector<Case> cases{
        {"127.0.0.1:" + port, true},
        {"  LOCALHOST:" + port + " ", true},
        {"http://127.0.0.1:" + port + "/json_rpc", true},
        {"127.0.0.1:" + std::to_string(closed_port), false},
        {"127.0.0.1", false},
        {"user@127.0.0.1:" + port, false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(local_daemon_reachable(c.endpoint), c.reachable);
    }
}

TEST(LocalDaemonReachableTest, LocalhostIsProbedOverIpv4) {
    Listener ipv6_only("::1");
    if (ipv6_only.port() <= 0) GTEST_SKIP() << "no IPv6 loopback here";
    const std::string port = std::to_string(ipv6_only.port());
    EXPECT_TRUE(local_daemon_reachable("[::1]:" + port));
    EXPECT_FALSE(local_daemon_reachable("localhost:" + port));
}

TEST(ExtractHashrateTest, TakesTheLastRateOfTheDecidingPattern) {
    struct Case {
        std::string text;
        std::optional<double> rate;
    };
    const std::vector<Case> cases{
        {"", std::nullopt},
        {"speed 10s/60s/15m 300.1 n/a n/a H/s", 300.1},
        // Placeholder instead of the 10-second value and no number right before "H/s".
        {"miner speed 10s/60s/15m n/a n/a n/a H/s max n/a H/s", std::nullopt},
        {"10s/60s/15m 1.5\n10s/60s/15m 2.5", 2.5},
        // A later 10s/60s/15m value does not beat a speed report.
        {"bench benchmark finished in 9 seconds (500 h/s)\n10s/60s/15m 900.0", 500.0},
        {"speed 10s/60s/15m 57.43 56.41 n/a H/s max 59.00 H/s", 59.0},
        {"Speed: 1.5 kH/s", 1500.0},
        {"speed 2 MH/s", 2e6},
        {"speed 3 gh/s", 3e9},
        {"SPEED 0.5 TH/s", 0.5e12},
        {"speed\n2.5 kH/s", 2500.0},
        {"speed 5. H/s", 5.0},
        {"speed .5 kH/s", 500.0},
        {"speed 100 Hash/s", std::nullopt},
        {"speed 1.2.3 H/s", std::nullopt},
        {"speed . H/s", std::nullopt},
        {"speed 1.2.3 H/s\nspeed 7 H/s", 7.0},
        {"hashrate 40.29 MH/s", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(extract_hashrate(c.text), c.rate);
    }
}

TEST(ExtractHashrateTest, RealLogWithSeveralBenchmarkResults) {
    // Speed lines give their max values, then three "benchmark finished" lines: the last wins.
    const std::string log = test::read_text(test::fixture_path("xmrig_log_speed_lines_misc.txt"));
    EXPECT_EQ(extract_hashrate(log), 1986.6);
    const std::string speed_lines_only =
        log.substr(0, log.find("[2022-02-08 05:00:38.168]  bench"));
    EXPECT_EQ(extract_hashrate(speed_lines_only), 2291.7);
}

// The wrappers use the running system's rows: the executables carry that system's names.
TEST(XmrigWrappersTest, ValidateAndBuildForXmrigOnly) {
    test::TempFolder dir;
    const auto name_of = [](const char* key) { return get_adapter(key).preferred_executables[0]; };
    const std::string xmrig = fs::canonical(write_miner(dir, name_of("xmrig"), "")).string();
    const std::string other = write_miner(dir, name_of("trex"), "");
    EXPECT_EQ(validate_xmrig_path(xmrig), fs::path(xmrig));
    EXPECT_THROW(validate_xmrig_path(other), InvalidValueError);
    EXPECT_EQ(
        build_xmrig_command(xmrig, "127.0.0.1:18081", "4Wallet", "rig", 3, {}),
        (std::vector<std::string>{xmrig, "-o", "127.0.0.1:18081", "-u", "4Wallet", "--threads", "3",
                                  "--no-color", "--coin", "monero", "--daemon"}));
    EXPECT_THROW(build_xmrig_command(xmrig, "192.168.1.5:18081", "4Wallet", "rig", 3, {}),
                 InvalidValueError);
}

// The official Linux build is a program named "xmrig" without extension; the benchmark command
// built for it starts it as it is and its real log gives the rate.
TEST(MinerRunnerTest, StartsTheLinuxExecutableOfTheBenchmarkCommand) {
    test::TempFolder dir;
    const std::string xmrig = write_miner(
        dir, "xmrig-6.26.0/xmrig",
        "cat '" + test::fixture_path("xmrig_log_bench_1M_6.16.2_windows.txt").string() + "'\n");
    const auto args = build_xmrig_benchmark_command(xmrig, 50, 4, MinerPlatform::Linux);
    EXPECT_EQ(args.front(), fs::canonical(xmrig).string());
    MinerRunner runner;
    auto sink = Collector::make();
    start(runner, args, sink);
    EXPECT_EQ(sink->exit_code(), 0);
    EXPECT_EQ(extract_hashrate(joined(sink->lines())), 11065.4);
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

// The command line of a process as other users of the computer read it.
std::string command_line_of(long pid) {
    std::string text = test::read_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

std::string file_mode(const fs::path& path) {
    std::ostringstream text;
    text << std::oct << (static_cast<unsigned>(fs::status(path).permissions()) & 0777);
    return text.str();
}

// A fake miner that reports its pid, copies the settings file it was given ("-c FILE") to
// "received" beside itself and waits for "go".
constexpr const char* kSettingsReader = R"SH(dir=$(dirname "$0")
file=
while [ $# -gt 0 ]; do [ "$1" = -c ] && file=$2; shift; done
[ -n "$file" ] && cp "$file" "$dir/received" && stat -c '%a' "$file" "$(dirname "$file")" > "$dir/modes"
echo "pid $$"
while [ ! -e "$dir/go" ]; do sleep 0.02; done
)SH";

struct CredentialCase {
    const char* coin;
    const char* executable;
    const char* endpoint;
};

TEST(MinerLaunchTest, PasswordsReachTheMinerButNeverItsCommandLine) {
    const CredentialCase cases[] = {
        {"btc", "cpuminer", "http://127.0.0.1:8332"},
        {"erg", "t-rex", "127.0.0.1:3056"},
        {"rvn", "t-rex", "stratum+tcp://127.0.0.1:3333"},
    };
    const std::vector<CoinCatalogEntry> no_catalog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable + std::string(" ") + c.coin);
        test::TempFolder dir;
        const fs::path settings = dir.path() / "data" / "miner-settings";
        MinerCommandRequest request;
        request.coin_key = c.coin;
        request.executable = write_miner(dir, c.executable, kSettingsReader);
        request.endpoint = c.endpoint;
        request.wallet = "RWalletPublicAddress123";
        request.worker = "rig1";
        request.password = "fake-secret-pw-0815";
        request.rpc_user = "noderpcuser";
        const MinerLaunch launch = build_miner_launch(request, no_catalog);
        EXPECT_EQ(launch.command_line_password_note(), "");
        // The preview still shows the full command with the password masked.
        EXPECT_NE(launch.preview().find("••••••"), std::string::npos);
        EXPECT_EQ(launch.preview().find("fake-secret"), std::string::npos);

        MinerRunner runner(settings);
        auto sink = Collector::make();
        runner.start(launch, sink->on_line(sink), sink->on_exit(sink));
        ASSERT_TRUE(sink->wait_for_lines(1));
        const long pid = std::stol(sink->lines().at(0).substr(4));
        const std::string shown = command_line_of(pid);
        EXPECT_EQ(shown.find("fake-secret-pw-0815"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("noderpcuser"), std::string::npos) << shown;
        const std::string received = test::read_text(dir.path() / "received");
        EXPECT_NE(received.find("fake-secret-pw-0815"), std::string::npos) << received;
        EXPECT_EQ(test::read_text(dir.path() / "modes"), "600\n700\n");
        std::ofstream(dir.path() / "go").put('\n');
        EXPECT_EQ(sink->exit_code(), 0);
        // Removed with the run.
        EXPECT_TRUE(fs::is_empty(settings));
    }
}

TEST(MinerLaunchTest, GminerKeepsItsPasswordOnTheCommandLineAndSaysSo) {
    test::TempFolder dir;
    std::vector<CoinCatalogEntry> catalog(1);
    catalog[0].ticker = "RVN";
    catalog[0].test_miner = "miner.exe";
    catalog[0].algo = "kawpow";
    MinerCommandRequest request;
    request.coin_key = "rvn";
    request.executable = write_miner(dir, "miner", "exit 0\n");
    request.endpoint = "127.0.0.1:3333";
    request.wallet = "RWalletPublicAddress123";
    request.password = "pool-pw";
    const MinerLaunch launch = build_miner_launch(request, catalog);
    EXPECT_EQ(launch.command_line_password_note(),
              "GMiner kann das Passwort nur über die Befehlszeile erhalten, wo andere Benutzer "
              "dieses Computers es sehen können.");
    EXPECT_FALSE(launch.settings_slot());
    request.password.clear();  // the placeholder is no secret
    EXPECT_TRUE(build_miner_launch(request, catalog).command_line_password_note().empty());
}

// A settings file that a crashed run left behind goes at the next start; a file that another
// running instance holds stays.
TEST(MinerLaunchTest, NextStartSweepsSettingsFilesOfCrashedRuns) {
    test::TempFolder dir;
    const fs::path settings = dir.path() / "miner-settings";
    fs::create_directories(settings);
    fs::permissions(settings, fs::perms::all);  // an older, open folder is made private
    const fs::path leftover = dir.write("miner-settings/0123.json", "{\"userpass\":\"u:p\"}\n");
    platform::PrivateFile claimed(settings / "4567.json", "{}\n");
    MinerCommandRequest request;
    request.coin_key = "ltc";
    request.executable = write_miner(dir, "cpuminer", kSettingsReader);
    request.endpoint = "http://localhost:9332/";
    request.wallet = "ltc1wallet";
    request.password = "pw";
    request.rpc_user = "user";
    MinerRunner runner(settings);
    auto sink = Collector::make();
    runner.start(build_miner_launch(request, {}), sink->on_line(sink), sink->on_exit(sink));
    ASSERT_TRUE(sink->wait_for_lines(1));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(claimed.path()));
    EXPECT_EQ(file_mode(settings), "700");
    runner.stop();
    EXPECT_EQ(sink->exit_code(), 1);
}

TEST(MinerLaunchTest, NoSettingsFolderRefusesALaunchThatNeedsOne) {
    test::TempFolder dir;
    MinerCommandRequest request;
    request.coin_key = "btc";
    request.executable = write_miner(dir, "cpuminer", "exit 0\n");
    request.endpoint = "http://127.0.0.1:8332";
    request.wallet = "bc1wallet";
    request.password = "pw";
    request.rpc_user = "user";
    MinerRunner runner;
    auto sink = Collector::make();
    EXPECT_THROW(
        runner.start(build_miner_launch(request, {}), sink->on_line(sink), sink->on_exit(sink)),
        Error);
    EXPECT_FALSE(runner.running());
}

TEST(RedactSecretsTest, MasksWholeTokensOnly) {
    struct Case {
        const char* line;
        std::vector<std::string> secrets;
        const char* expected;
    };
    const Case cases[] = {
        {"pool password is x", {"x"}, "pool password is ••••••"},
        {"0x1f extra x, (x) x", {"x"}, "0x1f extra ••••••, (••••••) ••••••"},
        {"user:pw@host", {"user", "pw"}, "••••••:••••••@host"},
        {"pw1 pw", {"pw", "pw1"}, "•••••• ••••••"},
        {"abcsecretdef secret", {"secret"}, "abcsecretdef ••••••"},
        {"x", {"x"}, "••••••"},
        {"nothing here", {""}, "nothing here"},
        {"Wallet RWallet123.rig1 accepted", {"RWallet123"}, "Wallet ••••••.rig1 accepted"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.line, c.secrets), c.expected) << c.line;
}

// Each run masks with the secrets it was started with; editing the form afterwards changes
// nothing, and a one-letter password hides only itself.
TEST(MinerRunnerTest, RunMasksWithTheSecretsOfItsOwnStart) {
    test::TempFolder dir;
    MinerCommandRequest request;
    request.coin_key = "rvn";
    request.executable = write_miner(dir, "t-rex",
                                     "echo pool password is fake-secret-pw-0815\n"
                                     "echo user 0xabc.x password x\n");
    request.endpoint = "127.0.0.1:3333";
    request.wallet = "0xabc";
    request.password = "fake-secret-pw-0815";
    const MinerLaunch first = build_miner_launch(request, {});
    request.password = "x";  // the form is edited after the start
    const MinerLaunch second = build_miner_launch(request, {});
    MinerRunner runner(dir.path() / "settings");
    auto sink = Collector::make();
    runner.start(first, sink->on_line(sink), sink->on_exit(sink));
    ASSERT_EQ(sink->exit_code(), 0);
    EXPECT_EQ(sink->lines(), (Lines{"pool password is ••••••", "user ••••••.x password x"}));
    auto again = Collector::make();
    runner.start(second, again->on_line(again), again->on_exit(again));
    ASSERT_EQ(again->exit_code(), 0);
    EXPECT_EQ(again->lines(), (Lines{"pool password is fake-secret-pw-0815",
                                     "user ••••••.•••••• password ••••••"}));
}

// The run lasts as long as anything of the miner's group holds its output: a miner that exits
// leaving a child behind is still running, and every way out ends that child too.
TEST(MinerRunnerTest, ARunEndsOnlyWhenEverythingTheMinerStartedIsGone) {
    enum class End { Stop, StopIgnoringTerminate, Destroy };
    const End ends_with[] = {End::Stop, End::StopIgnoringTerminate, End::Destroy};
    for (const End how : ends_with) {
        SCOPED_TRACE(static_cast<int>(how));
        test::TempFolder dir;
        const std::string trap = how == End::StopIgnoringTerminate ? "trap '' TERM; " : "";
        const std::string miner =
            write_miner(dir, "xmrig", "sh -c \"" + trap + "sleep 120\" &\necho $$ $!\nexit 0\n");
        auto sink = Collector::make();
        long background = 0;
        {
            MinerRunner runner;
            start(runner, {miner}, sink);
            ASSERT_TRUE(sink->wait_for_lines(1));
            const auto [miner_pid, child] = pids_of(sink->lines().at(0));
            background = child;
            ASSERT_TRUE(ends(miner_pid));
            // The miner itself is gone, its child is not: still running, no second miner.
            std::this_thread::sleep_for(100ms);
            EXPECT_TRUE(runner.running());
            EXPECT_EQ(sink->exit_calls(), 0u);
            auto second = Collector::make();
            EXPECT_THROW(start(runner, {miner}, second), Error);
            if (how != End::Destroy) {
                runner.stop(300ms);
                EXPECT_FALSE(runner.running());
                // stop() returns after the exit has been delivered.
                EXPECT_EQ(sink->exit_calls(), 1u);
                EXPECT_EQ(sink->exit_code(), 1);
            }
        }
        EXPECT_TRUE(ends(background));
        EXPECT_EQ(sink->exit_calls(), 1u);
    }
}

TEST(MinerRunnerTest, NoLineArrivesAfterTheRunnerIsDestroyed) {
    test::TempFolder dir;
    const std::string miner =
        write_miner(dir, "xmrig", "while :; do echo line line line line line; done\n");
    for (int round = 0; round < 5; ++round) {
        auto destroyed = std::make_shared<std::atomic<bool>>(false);
        auto late = std::make_shared<std::atomic<int>>(0);
        auto seen = std::make_shared<std::atomic<int>>(0);
        {
            MinerRunner runner;
            runner.start(
                MinerLaunch::without_secrets({miner}),
                [destroyed, late, seen](MinerRunner::Generation, const std::string&) {
                    ++*seen;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    if (*destroyed) ++*late;
                },
                [destroyed, late](MinerRunner::Generation, int) {
                    if (*destroyed) ++*late;
                });
            while (*seen < 10) std::this_thread::sleep_for(1ms);
        }
        destroyed->store(true);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(late->load(), 0);
    }
}

}  // namespace
}  // namespace tarvelo
