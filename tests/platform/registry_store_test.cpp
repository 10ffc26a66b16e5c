#include "platform/registry_store.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <system_error>

namespace tarvelo::platform {
namespace {

using test::read_text;
using test::ScopedEnv;
using test::TempFolder;

class RegistryStoreTest : public ::testing::Test {
  protected:
    TempFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
};

TEST_F(RegistryStoreTest, ValueIsWrittenBelowTheConfigBaseAndReadBack) {
    const char* key = "Software\\KelbrandSoftware\\Tarvelo";
    EXPECT_EQ(read_user_registry_value(key, "_id"), std::nullopt);
    write_user_registry_value(key, "_id", "wert mit ä");
    write_user_registry_value(key, "other", "2");
    EXPECT_EQ(read_user_registry_value(key, "_id"), "wert mit ä");
    EXPECT_EQ(read_user_registry_value(key, "other"), "2");

    const auto file = config.path() / "KelbrandSoftware" / "Tarvelo" / "registry.json";
    EXPECT_EQ(read_text(file), "{\n  \"_id\": \"wert mit ä\",\n  \"other\": \"2\"\n}\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);

    delete_user_registry_value(key, "_id");
    EXPECT_EQ(read_user_registry_value(key, "_id"), std::nullopt);
    EXPECT_EQ(read_user_registry_value(key, "other"), "2");
    delete_user_registry_value(key, "_id");  // already gone: no error
    delete_user_registry_value("Software\\Nobody\\Here", "x");
}

TEST_F(RegistryStoreTest, NonTextValuesAndDamagedFiles) {
    config.write("Acme/App/registry.json", R"({"n": 42, "list": ["a"], "s": "x"})");
    EXPECT_EQ(read_user_registry_value("Software\\Acme\\App", "n"), "42");
    EXPECT_EQ(read_user_registry_value("Software\\Acme\\App", "list"), std::nullopt);

    config.write("Acme/Broken/registry.json", "{nicht json");
    EXPECT_EQ(read_user_registry_value("Software\\Acme\\Broken", "s"), std::nullopt);
    write_user_registry_value("Software\\Acme\\Broken", "s", "neu");  // replaces the damage
    EXPECT_EQ(read_user_registry_value("Software\\Acme\\Broken", "s"), "neu");
}

TEST_F(RegistryStoreTest, KeyPathsThatLeaveTheConfigFolderAreRejected) {
    for (const char* key :
         {"Software\\..\\..\\etc", "Software\\a/b", "Software\\\\x", "Software"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(read_user_registry_value(key, "v"), std::nullopt);
        EXPECT_THROW(write_user_registry_value(key, "v", "x"), std::system_error);
    }
}

}  // namespace
}  // namespace tarvelo::platform
