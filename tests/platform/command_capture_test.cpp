#include "platform/command_capture.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <system_error>
#include <thread>

namespace tarvelo::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunCapturedTest, KeepsOutputStreamsApartAndReportsExitCode) {
    const auto result = run_captured({"sh", "-c", "printf 'a b'; printf oops >&2; exit 3"}, 10s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.out, "a b");
    EXPECT_EQ(result.err, "oops");
}

TEST(RunCapturedTest, ArgumentsArePassedUnchangedWithoutAShell) {
    const auto result = run_captured({"printf", "%s|", "$HOME", "a;b", "\"q\""}, 10s);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "$HOME|a;b|\"q\"|");
}

TEST(RunCapturedTest, LargeOutputOnBothStreamsDoesNotBlock) {
    const auto result =
        run_captured({"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"}, 30s);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.size(), 300000u);
    EXPECT_EQ(result.err.size(), 300000u);
}

TEST(RunCapturedTest, OutputBeyondTheLimitIsDroppedWithoutBlocking) {
    const auto result = run_captured(
        {"sh", "-c", "head -c 300000 /dev/zero; printf abc >&2; exit 5"}, 30s, {}, 1000);
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_EQ(result.out.size(), 1000u);
    EXPECT_EQ(result.err, "abc");
    EXPECT_TRUE(result.truncated);
    const auto exact = run_captured({"sh", "-c", "printf abc"}, 30s, {}, 3);
    EXPECT_EQ(exact.out, "abc");
    EXPECT_FALSE(exact.truncated);
}

TEST(RunCapturedTest, ProgramStillRunningAtTheLimitIsKilled) {
    const auto result = run_captured({"sh", "-c", "printf early; exec sleep 30"}, 300ms);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_EQ(result.out, "early");
}

TEST(RunCapturedTest, StopRequestEndsTheProgram) {
    // Requested before the start and while the program runs; either way it must not run to the
    // end of its 30 seconds or of the 60-second limit.
    std::stop_source stopped_early;
    stopped_early.request_stop();
    const auto early = run_captured({"sleep", "30"}, 60s, stopped_early.get_token());
    EXPECT_TRUE(early.cancelled);
    EXPECT_FALSE(early.timed_out);
    EXPECT_EQ(early.exit_code, -1);

    std::stop_source later;
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        later.request_stop();
    });
    const auto late =
        run_captured({"sh", "-c", "printf started; exec sleep 30"}, 60s, later.get_token());
    stopper.join();
    EXPECT_TRUE(late.cancelled);
    EXPECT_EQ(late.exit_code, -1);

    // An unused token changes nothing.
    std::stop_source unused;
    const auto normal = run_captured({"sh", "-c", "exit 4"}, 10s, unused.get_token());
    EXPECT_FALSE(normal.cancelled);
    EXPECT_EQ(normal.exit_code, 4);
}

TEST(RunCapturedTest, MissingProgramThrows) {
    try {
        run_captured({"tarvelo-no-such-program"}, 1s);
        FAIL() << "expected std::system_error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

}  // namespace
}  // namespace tarvelo::platform
