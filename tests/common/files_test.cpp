#include "common/app_paths.h"
#include "common/atomic_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

TEST(AtomicFileTest, ReplacesContentAndLeavesNoTemporaryFile) {
    TempFolder dir;
    const auto target = dir.path() / "state.json";
    write_file_atomically(target, "alt");
    write_file_atomically(target, "neu\n");
    EXPECT_EQ(read_file(target), "neu\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFileTest, FailureKeepsTheOldFile) {
    TempFolder dir;
    const auto target = dir.path() / "sub" / "state.json";
    EXPECT_THROW(write_file_atomically(target, "x"), fs::filesystem_error);  // folder missing
    fs::create_directories(target);  // a folder in place of the file: rename must fail
    EXPECT_THROW(write_file_atomically(target, "x"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
              1);
}

TEST(AppPathsTest, DataFolderFollowsLocalAppData) {
    TempFolder dir;
    ScopedEnv local("LOCALAPPDATA", dir.path().c_str());
    const auto root = persistent_root();
    EXPECT_EQ(root, dir.path() / "KelbrandSoftware" / "Tarvelo");
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(settings_path(), root / "settings.json");
    EXPECT_EQ(log_path(), root / "tarvelo.log");
    EXPECT_EQ(installation_id_path(), root / "installation-id.txt");
    EXPECT_EQ(update_state_path(), root / "update-state.json");
    fs::remove_all(root);
    EXPECT_EQ(miner_storage_root(), root / "miners");
    EXPECT_TRUE(fs::is_directory(root / "miners"));
}

TEST(AppPathsTest, FilesLieInTheGivenDataFolderWhateverTheEnvironmentSays) {
    TempFolder dir;
    ScopedEnv local("LOCALAPPDATA", (dir.path() / "elsewhere").c_str());
    const auto folder = dir.path() / "context" / "Tarvelo";
    EXPECT_EQ(settings_path(folder), folder / "settings.json");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(update_state_path(folder), folder / "update-state.json");
    EXPECT_EQ(miner_storage_root(folder), folder / "miners");
    EXPECT_TRUE(fs::is_directory(folder / "miners"));
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    EXPECT_EQ(data_folder_from_environment(),
              dir.path() / "elsewhere" / "KelbrandSoftware" / "Tarvelo");
}

TEST(AppPathsTest, EmptyLocalAppDataFallsBackToTheUsersDataBase) {
    TempFolder dir;
    ScopedEnv local("LOCALAPPDATA", "");
    ScopedEnv home("HOME", dir.path().c_str());
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(persistent_root(), dir.path() / ".local" / "share" / "KelbrandSoftware" / "Tarvelo");
    ScopedEnv xdg_set("XDG_DATA_HOME", (dir.path() / "xdg").c_str());
    EXPECT_EQ(persistent_root(), dir.path() / "xdg" / "KelbrandSoftware" / "Tarvelo");
}

}  // namespace
}  // namespace tarvelo
