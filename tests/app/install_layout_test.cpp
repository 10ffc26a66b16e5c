// The program copied into an installed layout (program, window module and shipped files in their
// own folders, as the package and `cmake --install` lay them out) finds everything relative to
// itself, wherever the tree lies.
#include "common/app_install_dirs.h"
#include "gui/gui_module.h"
#include "platform/dynamic_library.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

class InstallLayoutTest : public ::testing::Test {
  protected:
    InstallLayoutTest() {
        const fs::path built = test::tarvelo_binary().parent_path();
        fs::create_directories(program_.parent_path());
        fs::copy_file(built / "tarvelo", program_);
        fs::create_directories(resources_);
        fs::copy(built / "resources", resources_, fs::copy_options::recursive);
        const std::string module = platform::module_file_name(TARVELO_GUI_MODULE);
        if (fs::exists(built / module)) {
            fs::create_directories(module_folder_);
            fs::copy_file(built / module, module_folder_ / module);
        }
    }

    test::ProgramOutput run(const std::vector<std::string>& args,
                            std::optional<std::string> first_frame = std::nullopt) {
        const fs::path home = tree_.path() / "home";
        return test::run_program(program_, args,
                                 {{"LOCALAPPDATA", (home / "local").string()},
                                  {"HOME", home.string()},
                                  {"XDG_CONFIG_HOME", (home / "config").string()},
                                  {"XDG_DATA_HOME", (home / "data").string()},
                                  {"TARVELO_SERVICES", services_.string()},
                                  {"QT_QPA_PLATFORM", "offscreen"},
                                  {"TARVELO_FIRST_FRAME", std::move(first_frame)},
                                  {"LSAN_OPTIONS", "suppressions=" + lsan_.string()}});
    }

    TempFolder tree_;
    // Every service at a closed loopback port: the window's start-up requests go nowhere.
    fs::path services_ = tree_.write("services.json", R"({
        "btc_stats": "http://127.0.0.1:9", "xmr_explorer": "http://127.0.0.1:9",
        "kraken": "http://127.0.0.1:9", "blockchair": "http://127.0.0.1:9",
        "coingecko": "http://127.0.0.1:9", "whattomine": "http://127.0.0.1:9",
        "github_api": "http://127.0.0.1:9", "github_web": "http://127.0.0.1:9",
        "update": "http://127.0.0.1:9/update.json"})");
    // The font configuration library keeps its caches until the process ends.
    fs::path lsan_ = tree_.write("lsan.supp", "leak:libfontconfig.so\n");
    fs::path program_ = tree_.path() / "usr" / "bin" / "tarvelo";
    fs::path module_folder_ =
        (program_.parent_path() / TARVELO_MODULE_DIR_FROM_PROGRAM).lexically_normal();
    fs::path resources_ =
        (program_.parent_path() / TARVELO_RESOURCE_DIR_FROM_PROGRAM).lexically_normal();
};

TEST_F(InstallLayoutTest, ShippedFilesLieOutsideTheProgramsFolder) {
    EXPECT_NE(resources_.parent_path(), program_.parent_path());
    EXPECT_NE(module_folder_, program_.parent_path());
}

TEST_F(InstallLayoutTest, CommandLineReadsTheInstalledCatalog) {
    const auto installed = run({"--list-coins"});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    const auto built = test::run_program(test::tarvelo_binary(), {"--list-coins"});
    EXPECT_EQ(installed.out, built.out);

    // The catalog beside the program still comes first.
    tree_.write(
        "usr/bin/coins.json",
        R"([{"coin": "Kaspa", "ticker": "KAS", "algo": "kheavyhash", "test_miner": "t-rex.exe"}])");
    const auto beside = run({"--list-coins"});
    ASSERT_EQ(beside.exit_code, 0) << beside.err;
    EXPECT_THAT(beside.out, ::testing::HasSubstr("kas   Kaspa "));

    fs::remove(tree_.path() / "usr/bin/coins.json");
    fs::remove(resources_ / "coins.json");
    const auto missing = run({"--list-coins"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_THAT(missing.err, ::testing::StartsWith("Die Software konnte nicht gestartet werden:"));
}

#if TARVELO_WINDOW_MODULE_BUILT
TEST_F(InstallLayoutTest, WindowShowsItsFirstFrameFromTheInstalledModule) {
    const fs::path frame = tree_.path() / "frame.png";
    const auto r = run({}, frame.string());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(frame, std::ios::binary);
    char signature[8] = {};
    in.read(signature, sizeof signature);
    EXPECT_EQ(std::string(signature, sizeof signature), "\x89PNG\r\n\x1a\n");
}

TEST_F(InstallLayoutTest, WindowFailsWithoutTheShippedTextsOrTheModule) {
    fs::remove(resources_ / "hilfe.txt");
    const fs::path frame = tree_.path() / "frame.png";
    const auto without_text = run({}, frame.string());
    EXPECT_EQ(without_text.exit_code, 1);
    EXPECT_THAT(without_text.err, ::testing::HasSubstr("hilfe.txt"));
    EXPECT_FALSE(fs::exists(frame));

    fs::remove_all(module_folder_);
    const auto without_module = run({}, frame.string());
    EXPECT_EQ(without_module.exit_code, 1);
    EXPECT_THAT(without_module.err,
                ::testing::StartsWith("Das Programmfenster konnte nicht geladen werden ("));
}
#endif

}  // namespace
}  // namespace tarvelo
