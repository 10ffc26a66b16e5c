#include "platform/command_capture.h"
#include "platform/hardware.h"
#include "platform/local_date.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <system_error>
#include <thread>

namespace tarvelo::platform {
namespace {

using namespace std::chrono_literals;

TEST(HardwareWindowsTest, MemoryStatusReportsInstalledMemory) {
    const auto bytes = installed_memory_bytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(*bytes, 64u * 1024 * 1024);
}

TEST(HardwareWindowsTest, SystemFacts) {
    EXPECT_FALSE(computer_name().empty());
    const OperatingSystemNames os = operating_system_names();
    EXPECT_EQ(os.system, "Windows");
    // Texts naming the system ("Windows: …", "Windows-Auslastung") keep their Windows words.
    EXPECT_EQ(running_system_name(), "Windows");
    EXPECT_FALSE(os.release.empty());
    // Release and version come from the same real version (Wine reports Windows 7).
    const bool matching = (os.release == "7" && os.version.starts_with("6.1.")) ||
                          (os.release == "10" && os.version.starts_with("10.0.")) ||
                          (os.release == "11" && os.version.starts_with("10.0.2"));
    EXPECT_TRUE(matching) << os.release << " / " << os.version;
    const auto logical = logical_processor_count();
    ASSERT_TRUE(logical.has_value());
    EXPECT_EQ(static_cast<unsigned>(*logical), std::thread::hardware_concurrency());
    EXPECT_TRUE(local_date_today().ok());
}

TEST(HardwareWindowsTest, CapturedCommandSeparatesStreamsAndExitCode) {
    const auto result = run_captured({"cmd.exe", "/c", "echo out& echo err 1>&2& exit /b 3"}, 30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_NE(result.out.find("out"), std::string::npos);
    EXPECT_EQ(result.out.find("err"), std::string::npos);
    EXPECT_NE(result.err.find("err"), std::string::npos);
}

TEST(HardwareWindowsTest, MissingProgramCannotBeStarted) {
    try {
        run_captured({"tarvelo-no-such-program.exe"}, 5s);
        FAIL() << "expected std::system_error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ERROR_FILE_NOT_FOUND);
    }
}

// Wine ships only a stand-in for PowerShell that cannot run CIM queries: the queries must come
// back without data instead of failing or hanging.
TEST(HardwareWindowsTest, PowerShellQueriesWithoutUsableOutputGiveNoData) {
    EXPECT_EQ(physical_core_count(), std::nullopt);
    EXPECT_TRUE(graphics_adapters().empty());
}

}  // namespace
}  // namespace tarvelo::platform
