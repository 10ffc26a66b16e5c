#include "state/installation_identity.h"

#include "common/app_paths.h"
#include "common/errors.h"

#include "platform/registry_store.h"
#include "support/error_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvelo {
namespace {

using test::read_text;
using test::ScopedEnv;
using test::TempFolder;

constexpr const char* KEY = "Software\\KelbrandSoftware\\TarveloTest";
constexpr const char* VALUE = "_id";
const std::string ID = "3f2b8c1e-9d4a-4e6b-8a7c-1234567890ab";
const std::string OTHER = "c0ffee00-1234-4abc-9def-00112233aabb";

class InstallationIdentityTest : public ::testing::Test {
  protected:
    TempFolder home;
    ScopedEnv config{"XDG_CONFIG_HOME", home.path().c_str()};
    std::filesystem::path file = home.path() / "data" / "installation-id.txt";

    std::optional<std::string> registry() const {
        return platform::read_user_registry_value(KEY, VALUE);
    }
    std::string call() const { return get_or_create_installation_id(file, KEY, VALUE); }
};

TEST(ParseInstallationIdTest, AcceptedAndRejectedForms) {
    struct Case {
        std::string text;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {ID, ID},
        {"3F2B8C1E-9D4A-4E6B-8A7C-1234567890AB", ID},
        {"{3f2b8c1e-9d4a-4e6b-8a7c-1234567890ab}", ID},
        {"urn:uuid:3f2b8c1e-9d4a-4e6b-8a7c-1234567890ab", ID},
        {"3f2b8c1e9d4a4e6b8a7c1234567890ab", ID},
        {"3f2b-8c1e9d4a4e6b8a7c12345678-90ab", ID},
        {"  \t3f2b8c1e-9d4a-4e6b-8a7c-1234567890ab\r\n", ID},
        {"3f2b8c1e-9d4a-1e6b-8a7c-1234567890ab", std::nullopt},  // version 1
        {"3f2b8c1e-9d4a-4e6b-ca7c-1234567890ab", std::nullopt},  // Microsoft variant
        {"3f2b8c1e-9d4a-4e6b-8a7c-1234567890a", std::nullopt},
        {"3f2b8c1e-9d4a-4e6b-8a7c-1234567890abc", std::nullopt},
        {"3f2b8c1e-9d4a-4e6b-8a7c-1234567890ag", std::nullopt},
        {ID + "\nzweite Zeile", std::nullopt},
        {"{" + ID, std::nullopt},
        {"", std::nullopt},
        {"12345", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_installation_id(c.text), c.id);
    }
}

TEST(ParseInstallationIdTest, NewIdsAreRandomVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = new_installation_id();
        EXPECT_EQ(parse_installation_id(id), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST_F(InstallationIdentityTest, BothEmptyCreatesOneIdInBothStoresAndKeepsIt) {
    const std::string id = call();
    EXPECT_EQ(parse_installation_id(id), id);
    EXPECT_EQ(registry(), id);
    EXPECT_EQ(read_text(file), id + "\n");
    const auto written = std::filesystem::last_write_time(file);
    EXPECT_EQ(call(), id);
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
}

TEST_F(InstallationIdentityTest, RepairMatrix) {
    struct Case {
        const char* label;
        std::optional<std::string> registry_before;
        std::optional<std::string> file_before;
        std::string expected_file;  // empty: a new ID is expected
    };
    const Case cases[] = {
        {"file deleted", ID, std::nullopt, ID + "\n"},
        {"registry deleted", std::nullopt, ID + "\n", ID + "\n"},
        {"file in upper case", ID, "3F2B8C1E-9D4A-4E6B-8A7C-1234567890AB\n",
         "3F2B8C1E-9D4A-4E6B-8A7C-1234567890AB\n"},
        {"file in braces", ID, "{" + ID + "}", "{" + ID + "}"},
        {"two different ids", ID, OTHER + "\n", ID + "\n"},
        {"registry broken, file good", "kaputt", ID + "\n", ID + "\n"},
        {"file version 1, registry empty", std::nullopt, "3f2b8c1e-9d4a-1e6b-8a7c-1234567890ab\n",
         ""},
        {"file blanks around", std::nullopt, "   " + ID + "  \n", "   " + ID + "  \n"},
        {"file with second line", ID, ID + "\nmehr\n", ID + "\n"},
        {"file not UTF-8", ID, ID + "\xFF", ID + "\n"},
        {"registry in braces, file empty", "{" + OTHER + "}", "", OTHER + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform::delete_user_registry_value(KEY, VALUE);
        std::filesystem::remove(file);
        if (c.registry_before) platform::write_user_registry_value(KEY, VALUE, *c.registry_before);
        if (c.file_before) home.write("data/installation-id.txt", *c.file_before);

        const std::string id = call();
        EXPECT_EQ(parse_installation_id(id), id);
        if (c.expected_file.empty()) {
            EXPECT_NE(id, ID);
            EXPECT_EQ(read_text(file), id + "\n");
        } else {
            EXPECT_EQ(read_text(file), c.expected_file);
            EXPECT_EQ(id, parse_installation_id(c.expected_file));
        }
        EXPECT_EQ(registry(), c.registry_before && parse_installation_id(*c.registry_before)
                                  ? *c.registry_before
                                  : id);
    }
}

TEST_F(InstallationIdentityTest, WriteFailuresReachTheCaller) {
    const auto blocker = home.write("blocked", "x");
    EXPECT_EQ(test::error_of<std::filesystem::filesystem_error>(
                  [&] { get_or_create_installation_id(blocker / "id.txt", KEY, VALUE); }),
              "Der Ordner für die Datei „" + (blocker / "id.txt").string() +
                  "“ konnte nicht angelegt werden (" +
                  std::make_error_code(std::errc::not_a_directory).message() + ").");
    // The registry write came first and stays, so the next start can restore the file.
    const auto kept = registry();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(call(), *kept);
    EXPECT_EQ(read_text(file), *kept + "\n");
}

TEST_F(InstallationIdentityTest, AnUnwritableRegistryStoreIsAGermanSentence) {
    const auto blocker = home.write("kein-ordner", "x");
    ScopedEnv broken{"XDG_CONFIG_HOME", blocker.c_str()};
    const std::string message = test::error_of<Error>([&] { call(); });
    EXPECT_TRUE(message.starts_with(
        "Die Installations-ID konnte nicht in der Registrierung gespeichert werden ("))
        << message;
    EXPECT_TRUE(message.ends_with(").")) << message;
}

TEST_F(InstallationIdentityTest, DefaultRegistryValueIsTheProgramsOwn) {
    const auto data_folder = home.path() / "local" / "KelbrandSoftware" / "Tarvelo";
    const std::string id = get_or_create_installation_id(installation_id_path(data_folder));
    EXPECT_EQ(read_text(data_folder / "installation-id.txt"), id + "\n");
    EXPECT_EQ(platform::read_user_registry_value(DEFAULT_REGISTRY_KEY, DEFAULT_REGISTRY_VALUE), id);
    EXPECT_TRUE(
        std::filesystem::exists(home.path() / "KelbrandSoftware" / "Tarvelo" / "registry.json"));
}

TEST(PrivacyTextTest, NamesWhereThisSystemKeepsTheSecondCopy) {
    const std::string text = read_text(std::filesystem::path(TARVELO_TEST_FIXTURES) / ".." / ".." /
                                       "resources" / "datenschutz.txt");
    const std::string windows_place =
        "in der Registrierung unter\n\"HKEY_CURRENT_USER\\Software\\KelbrandSoftware\\Tarvelo\".";
    ASSERT_NE(text.find(windows_place), std::string::npos);
    EXPECT_EQ(
        privacy_text_for_system(text, "HKEY_CURRENT_USER\\Software\\KelbrandSoftware\\Tarvelo"),
        text);
    const std::string linux_text =
        privacy_text_for_system(text, "/home/anna/.config/KelbrandSoftware/Tarvelo/registry.json");
    EXPECT_EQ(linux_text.find("HKEY_CURRENT_USER"), std::string::npos);
    EXPECT_NE(linux_text.find("Sie liegt in der Datei installation-id.txt\nim Datenordner und "
                              "zusätzlich in der Datei\n"
                              "\"/home/anna/.config/KelbrandSoftware/Tarvelo/registry.json\"."),
              std::string::npos);
    EXPECT_EQ(linux_text.size() - text.size(),
              std::string("in der Datei\n\"/home/anna/.config/KelbrandSoftware/Tarvelo/"
                          "registry.json\"")
                      .size() -
                  (windows_place.size() - 1));
#ifndef _WIN32
    TempFolder home;
    ScopedEnv config{"XDG_CONFIG_HOME", home.path().c_str()};
    EXPECT_NE(privacy_text_for_this_system(text).find(
                  "\"" + (home.path() / "KelbrandSoftware" / "Tarvelo" / "registry.json").string() +
                  "\"."),
              std::string::npos);
#endif
}

}  // namespace
}  // namespace tarvelo
