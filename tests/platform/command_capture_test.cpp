#include "platform/command_capture.h"

#include <gtest/gtest.h>

#include <system_error>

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

TEST(RunCapturedTest, ProgramStillRunningAtTheLimitIsKilled) {
    const auto result = run_captured({"sh", "-c", "printf early; exec sleep 30"}, 300ms);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_EQ(result.out, "early");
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
