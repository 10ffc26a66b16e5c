#include "common/app_paths.h"
#include "common/atomic_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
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

#ifndef _WIN32
TEST(AtomicFileTest, WritesThroughSymbolicLinksAndKeepsTheLinks) {
    TempFolder dir;
    const auto real = dir.write("daten/real.json", "alt");
    fs::create_symlink("daten/real.json", dir.path() / "mitte.json");  // relative to its folder
    fs::create_symlink(dir.path() / "mitte.json", dir.path() / "state.json");
    write_file_atomically(dir.path() / "state.json", "neu");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "state.json"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "mitte.json"));
    EXPECT_EQ(read_file(real), "neu");

    // A link to a file not yet there creates that file.
    fs::create_symlink("spaeter.json", dir.path() / "vorab.json");
    write_file_atomically(dir.path() / "vorab.json", "x");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "vorab.json"));
    EXPECT_EQ(read_file(dir.path() / "spaeter.json"), "x");
}

TEST(AtomicFileTest, KeepsThePermissionBitsOfTheFileItReplaces) {
    TempFolder dir;
    for (const auto bits :
         {fs::perms::owner_read | fs::perms::owner_write,
          fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
        const auto target = dir.write("state.json", "alt");
        fs::permissions(target, bits);
        write_file_atomically(target, "neu");
        EXPECT_EQ(fs::status(target).permissions(), bits);
        EXPECT_EQ(read_file(target), "neu");
    }
}
#endif

TEST(AtomicFileTest, RemovesTemporariesAnInterruptedWriteLeftBehind) {
    TempFolder dir;
    const auto target = dir.path() / "settings.json";
    const auto old_time = fs::file_time_type::clock::now() - STALE_TEMPORARY_AGE - 1min;
    const auto stale = dir.write(".settings.json.6cd6a1b2c3d4e5f6.tmp", "{\"halb");
    fs::last_write_time(stale, old_time);
    // Kept: a temporary of a write that may still run, and files that only look similar.
    const std::vector<fs::path> kept{
        dir.write(".settings.json.0123456789abcdef.tmp", "frisch"),
        dir.write(".settings.json.0123456789abcdeg.tmp", "kein Hex"),
        dir.write(".settings.json.0123456789abcde.tmp", "zu kurz"),
        dir.write(".other.json.0123456789abcdef.tmp", "fremde Datei"),
    };
    for (const auto& path : std::vector(kept.begin() + 1, kept.end()))
        fs::last_write_time(path, old_time);

    write_file_atomically(target, "{}");
    EXPECT_FALSE(fs::exists(stale));
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(read_file(target), "{}");
}

// Every failure is one German sentence naming the user's file, never the temporary one.
TEST(AtomicFileTest, FailuresNameTheUsersFileInGerman) {
    TempFolder dir;
    const auto blocker = dir.write("datei", "kein Ordner");
    const auto folder_in_place = dir.path() / "ordner.json";
    fs::create_directories(folder_in_place / "inhalt");
    const auto quoted = [](const fs::path& path) { return "„" + path.string() + "“"; };

    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases{
        {"folder missing", [&] { write_file_atomically(dir.path() / "fehlt" / "a.json", "x"); },
         "Die Datei " + quoted(dir.path() / "fehlt" / "a.json") +
             " konnte nicht geschrieben werden (No such file or directory)."},
        {"a folder in place of the file", [&] { write_file_atomically(folder_in_place, "x"); },
         "Die Datei " + quoted(folder_in_place) + " konnte nicht geschrieben werden (" +
             std::make_error_code(std::errc::is_a_directory).message() + ")."},
        {"parent is a file", [&] { create_parent_folders(blocker / "a.json"); },
         "Der Ordner für die Datei " + quoted(blocker / "a.json") +
             " konnte nicht angelegt werden (" +
             std::make_error_code(std::errc::not_a_directory).message() + ")."},
        {"reading a missing file", [&] { read_file(dir.path() / "nichts.json"); },
         "Die Datei " + quoted(dir.path() / "nichts.json") +
             " konnte nicht gelesen werden (No such file or directory)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Nothing was left behind, in particular no temporary beside the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(AppPathsTest, DataFolderFollowsLocalAppData) {
    TempFolder dir;
    ScopedEnv local("LOCALAPPDATA", dir.path().c_str());
    const auto root = data_folder_from_environment();
    EXPECT_EQ(root, dir.path() / "KelbrandSoftware" / "Tarvelo");
    EXPECT_FALSE(fs::exists(root));  // reading the environment creates nothing
    EXPECT_EQ(persistent_root(root), root);
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(settings_path(root), root / "settings.json");
    EXPECT_EQ(log_path(root), root / "tarvelo.log");
    EXPECT_EQ(installation_id_path(root), root / "installation-id.txt");
    fs::remove_all(root);
    EXPECT_EQ(miner_storage_root(root), root / "miners");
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
    EXPECT_EQ(data_folder_from_environment(),
              dir.path() / ".local" / "share" / "KelbrandSoftware" / "Tarvelo");
    ScopedEnv xdg_set("XDG_DATA_HOME", (dir.path() / "xdg").c_str());
    EXPECT_EQ(data_folder_from_environment(), dir.path() / "xdg" / "KelbrandSoftware" / "Tarvelo");
}

}  // namespace
}  // namespace tarvelo
