#include "state/settings_store.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using test::read_text;
using test::ScopedEnv;
using test::TempFolder;

std::vector<std::string> keys_of(const SettingsMap& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    return keys;
}

const std::vector<std::string> KEYS{"electricity_ct_kwh",
                                    "electricity_price_value",
                                    "electricity_price_unit",
                                    "power_watts",
                                    "hardware_cost_eur",
                                    "hardware_residual_eur",
                                    "horizon_days",
                                    "coin",
                                    "xmrig_path",
                                    "xmrig_benchmark_cpu_percent",
                                    "miner_paths",
                                    "endpoint",
                                    "worker",
                                    "threads",
                                    "whattomine_cost_usd_kwh",
                                    "whattomine_cost_value",
                                    "whattomine_cost_unit",
                                    "gpu_report_columns",
                                    "gpu_report_wrap",
                                    "miner_comparison_columns",
                                    "miner_comparison_wrap"};

TEST(SettingsStoreTest, UnusableFilesGiveAllDefaults) {
    TempFolder dir;
    struct Case {
        const char* label;
        std::string content;
    };
    const Case cases[] = {
        {"not json", "{\"coin\": "},
        {"byte-order mark", "\xEF\xBB\xBF{\"coin\": \"Bitcoin\"}"},
        {"invalid UTF-8", "{\"coin\": \"Bitc\xFFoin\"}"},
        {"list at the top", "[{\"coin\": \"Bitcoin\"}]"},
        {"empty", ""},
    };
    EXPECT_EQ(load_settings(dir.path() / "missing.json"), DEFAULT_SETTINGS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto file = dir.write("settings.json", c.content);
        EXPECT_EQ(load_settings(file), DEFAULT_SETTINGS);
        EXPECT_EQ(read_text(file), c.content);  // left alone
    }
    EXPECT_EQ(keys_of(DEFAULT_SETTINGS), KEYS);
    EXPECT_EQ(DEFAULT_SETTINGS["endpoint"], "");
}

TEST(SettingsStoreTest, StoredValuesPassThroughAndMissingKeysGetDefaults) {
    TempFolder dir;
    const auto file = dir.write("settings.json", R"({
        "whattomine_cost_usd_kwh": "0.25",
        "miner_paths": ["C:\\xmrig.exe"],
        "threads": 4,
        "wallet": "4AdUndXHHZ6cfufTMvppY6JwXNouMBzSkbLYfpAV5Usx",
        "coin": "Bitcoin"
    })");
    const SettingsMap settings = load_settings(file);
    EXPECT_EQ(keys_of(settings), KEYS);
    EXPECT_EQ(settings["coin"], "Bitcoin");
    EXPECT_EQ(settings["threads"], 4);  // no type conversion here
    EXPECT_EQ(settings["miner_paths"], SettingsMap::array({"C:\\xmrig.exe"}));
    EXPECT_EQ(settings["whattomine_cost_value"], "10");
    EXPECT_EQ(settings["whattomine_cost_unit"], "ct/kWh");
    EXPECT_FALSE(settings.contains("wallet"));
}

TEST(SettingsStoreTest, RetiredPoolKeyFillsAnEmptyEndpoint) {
    TempFolder dir;
    struct Case {
        const char* content;
        SettingsMap endpoint;
    };
    const Case cases[] = {
        {R"({"pool": "127.0.0.1:3333"})", "127.0.0.1:3333"},
        {R"({"endpoint": "", "pool": "127.0.0.1:3333"})", "127.0.0.1:3333"},
        {R"({"endpoint": null, "pool": "127.0.0.1:3333"})", "127.0.0.1:3333"},
        {R"({"endpoint": "localhost:18081", "pool": "127.0.0.1:3333"})", "localhost:18081"},
        {R"({"pool": ""})", ""},
        {R"({"endpoint": false, "pool": false})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const SettingsMap settings = load_settings(dir.write("s.json", c.content));
        EXPECT_EQ(settings["endpoint"], c.endpoint);
        EXPECT_FALSE(settings.contains("pool"));
        EXPECT_EQ(settings["coin"], "Monero");
    }
}

TEST(SettingsStoreTest, SaveWritesExactlyTheKnownKeysInOrderAndReadsBack) {
    TempFolder dir;
    SettingsMap mine = SettingsMap::object();
    mine["wallet"] = "4AdUndXHHZ6cfufTMvppY6JwXNouMBzSkbLYfpAV5Usx";
    mine["rpc_password"] = "geheim";
    mine["coin"] = "Litecoin";
    mine["miner_paths"] = {{"xmrig", "C:\\Users\\Jörg\\Miner\\xmrig.exe"}};
    mine["electricity_price_unit"] = "€/MWh";
    mine["gpu_report_wrap"] = false;
    const auto file = dir.path() / "neu" / "tief" / "settings.json";
    save_settings(mine, file);

    const std::string text = read_text(file);
    EXPECT_EQ(text.find("wallet"), std::string::npos);
    EXPECT_EQ(text.find("geheim"), std::string::npos);
    EXPECT_NE(text.find("\"C:\\\\Users\\\\Jörg\\\\Miner\\\\xmrig.exe\""), std::string::npos);
    EXPECT_NE(text.find("\"electricity_price_unit\": \"€/MWh\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"threads\": \"\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"gpu_report_columns\": [\n    \"rank\",\n"), std::string::npos);
    EXPECT_TRUE(text.starts_with("{\n  \"electricity_ct_kwh\": \"40.55\",\n"));
    EXPECT_TRUE(text.ends_with("  \"miner_comparison_wrap\": true\n}\n"));

    const SettingsMap loaded = load_settings(file);
    EXPECT_EQ(keys_of(loaded), KEYS);
    EXPECT_EQ(loaded["miner_paths"]["xmrig"], "C:\\Users\\Jörg\\Miner\\xmrig.exe");
    EXPECT_EQ(loaded["coin"], "Litecoin");
    EXPECT_EQ(loaded["gpu_report_wrap"], false);

    save_settings(DEFAULT_SETTINGS, file);
    EXPECT_NE(read_text(file).find("\"miner_paths\": {},\n"), std::string::npos);
    // Only the settings file is left in the folder: no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(SettingsStoreTest, DefaultLocationIsTheDataFolder) {
    TempFolder home;
    ScopedEnv local("LOCALAPPDATA", home.path().c_str());
    SettingsMap mine = DEFAULT_SETTINGS;
    mine["worker"] = "rig-1";
    save_settings(mine);
    EXPECT_EQ(load_settings()["worker"], "rig-1");
    EXPECT_TRUE(
        std::filesystem::exists(home.path() / "KelbrandSoftware" / "Tarvelo" / "settings.json"));
}

TEST(SettingsStoreTest, SaveFailureReachesTheCaller) {
    TempFolder dir;
    const auto blocker = dir.write("datei", "x");
    EXPECT_THROW(save_settings(DEFAULT_SETTINGS, blocker / "settings.json"),
                 std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tarvelo
