#include "state/settings_store.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using test::read_text;
using test::TempFolder;

const std::vector<std::string_view> KEYS{"electricity_ct_kwh",
                                         "electricity_price_value",
                                         "electricity_price_unit",
                                         "power_watts",
                                         "power_watts_measured",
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
                                         "miner_comparison_wrap",
                                         "volatility_pct",
                                         "drift_pct",
                                         "pool_fee_pct"};

// The defaults' file, written out independently of the code's key table.
const std::string DEFAULT_FILE = R"({
  "electricity_ct_kwh": "40.55",
  "electricity_price_value": "",
  "electricity_price_unit": "ct/kWh",
  "power_watts": "",
  "power_watts_measured": false,
  "hardware_cost_eur": "0",
  "hardware_residual_eur": "0",
  "horizon_days": "365",
  "coin": "Monero",
  "xmrig_path": "",
  "xmrig_benchmark_cpu_percent": "50",
  "miner_paths": {},
  "endpoint": "",
  "worker": "worker",
  "threads": "",
  "whattomine_cost_usd_kwh": "0.1",
  "whattomine_cost_value": "10",
  "whattomine_cost_unit": "ct/kWh",
  "gpu_report_columns": [
    "rank",
    "name",
    "release",
    "algorithm",
    "hashrate",
    "power",
    "efficiency",
    "revenue",
    "profit"
  ],
  "gpu_report_wrap": true,
  "miner_comparison_columns": [
    "coin",
    "miner",
    "algorithm",
    "hashrate",
    "power",
    "first_block",
    "probability",
    "buy_factor",
    "daily_result",
    "data_status",
    "info",
    "buy"
  ],
  "miner_comparison_wrap": true,
  "volatility_pct": "",
  "drift_pct": "0",
  "pool_fee_pct": "1"
}
)";

TEST(SettingsStoreTest, DefaultsWriteTheKnownFileAndUnusableFilesGiveThem) {
    TempFolder dir;
    EXPECT_EQ(settings_keys(), KEYS);
    EXPECT_EQ(settings_text(DEFAULT_SETTINGS), DEFAULT_FILE);
    EXPECT_EQ(load_settings(dir.write("d.json", DEFAULT_FILE)), DEFAULT_SETTINGS);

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
        {"too deep", std::string(200, '[') + std::string(200, ']')},
    };
    EXPECT_EQ(load_settings(dir.path() / "missing.json"), DEFAULT_SETTINGS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto file = dir.write("settings.json", c.content);
        EXPECT_EQ(load_settings(file), DEFAULT_SETTINGS);
        EXPECT_EQ(read_text(file), c.content);  // left alone
    }
}

TEST(SettingsStoreTest, AWrongValueFallsBackForItsOwnKeyOnly) {
    TempFolder dir;
    struct Case {
        std::string member;  // one member of an otherwise good file
        std::string threads;
        std::string worker;
        TextMap miner_paths;
        std::vector<std::string> gpu_columns;
        bool gpu_wrap;
    };
    const std::vector<std::string> default_columns = DEFAULT_SETTINGS.gpu_report_columns;
    const Case cases[] = {
        {R"("threads": 4)", "4", "rig", {}, default_columns, true},
        {R"("threads": 2.5)", "2.5", "rig", {}, default_columns, true},
        {R"("threads": 1e400)", "", "rig", {}, default_columns, true},
        {R"("threads": -1e400)", "", "rig", {}, default_columns, true},
        {R"("threads": 1)" + std::string(400, '0'), "", "rig", {}, default_columns, true},
        {R"("threads": null)", "", "rig", {}, default_columns, true},
        {R"("threads": true)", "", "rig", {}, default_columns, true},
        {R"("threads": ["8"])", "", "rig", {}, default_columns, true},
        {R"("worker": "1e400")", "", "1e400", {}, default_columns, true},
        {R"("miner_paths": ["C:\\xmrig.exe"])", "", "rig", {}, default_columns, true},
        {R"("miner_paths": {"xmrig": "/x/xmrig", "gminer": 3, "t_rex": "/t"})",
         "",
         "rig",
         {{"xmrig", "/x/xmrig"}, {"t_rex", "/t"}},
         default_columns,
         true},
        {R"("gpu_report_columns": ["name", 7])", "", "rig", {}, default_columns, true},
        {R"("gpu_report_columns": ["profit", "name"])", "", "rig", {}, {"profit", "name"}, true},
        {R"("gpu_report_wrap": "false")", "", "rig", {}, default_columns, true},
        {R"("gpu_report_wrap": false)", "", "rig", {}, default_columns, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const std::string content =
            R"({"coin": "Bitcoin", )" + c.member +
            (c.member.starts_with("\"worker\"") ? "}" : R"(, "worker": "rig"})");
        const Settings s = load_settings(dir.write("s.json", content));
        EXPECT_EQ(s.coin, "Bitcoin");
        EXPECT_EQ(s.threads, c.threads);
        EXPECT_EQ(s.worker, c.worker);
        EXPECT_EQ(s.miner_paths, c.miner_paths);
        EXPECT_EQ(s.gpu_report_columns, c.gpu_columns);
        EXPECT_EQ(s.gpu_report_wrap, c.gpu_wrap);
    }
}

TEST(SettingsStoreTest, StoredValuesAreReadAndStrangersIgnored) {
    TempFolder dir;
    const auto file = dir.write("settings.json", R"({
        "whattomine_cost_usd_kwh": "0.25",
        "wallet": "4AdUndXHHZ6cfufTMvppY6JwXNouMBzSkbLYfpAV5Usx",
        "note": "1e400 in a string stays text: \"-5e999\"",
        "coin": "Bitcoin"
    })");
    const Settings settings = load_settings(file);
    EXPECT_EQ(settings.coin, "Bitcoin");
    EXPECT_EQ(settings.whattomine_cost_usd_kwh, "0.25");
    EXPECT_EQ(settings.whattomine_cost_value, "10");
    EXPECT_EQ(settings.whattomine_cost_unit, "ct/kWh");
    save_settings(settings, file);
    EXPECT_EQ(read_text(file).find("wallet"), std::string::npos);
}

TEST(SettingsStoreTest, TheMeasuredMarkIsKeptAndOlderFilesLoadWithoutIt) {
    TempFolder dir;
    const std::string older = R"({"power_watts": "169.2", "coin": "Bitcoin"})";
    const Settings plain = load_settings(dir.write("alt.json", older));
    EXPECT_EQ(plain.power_watts, "169.2");
    EXPECT_FALSE(plain.power_watts_measured);
    EXPECT_EQ(plain.coin, "Bitcoin");

    const std::pair<const char*, bool> cases[] = {
        {R"({"power_watts": "169.2", "power_watts_measured": true})", true},
        {R"({"power_watts": "169.2", "power_watts_measured": false})", false},
        {R"({"power_watts": "169.2", "power_watts_measured": "true"})", false},
        {R"({"power_watts": "169.2", "power_watts_measured": 1})", false},
    };
    for (const auto& [content, measured] : cases) {
        SCOPED_TRACE(content);
        const Settings s = load_settings(dir.write("s.json", content));
        EXPECT_EQ(s.power_watts_measured, measured);
        EXPECT_EQ(s.power_watts, "169.2");
    }

    Settings mine;
    mine.power_watts = "169.2";
    mine.power_watts_measured = true;
    const auto file = dir.path() / "settings.json";
    save_settings(mine, file);
    EXPECT_NE(
        read_text(file).find("  \"power_watts\": \"169.2\",\n  \"power_watts_measured\": true,\n"),
        std::string::npos);
    EXPECT_EQ(load_settings(file), mine);
}

TEST(SettingsStoreTest, TheProfitOddsFieldsKeepTheirTextAndOlderFilesLoadWithoutThem) {
    TempFolder dir;
    const Settings older =
        load_settings(dir.write("alt.json", R"({"coin": "Bitcoin", "horizon_days": "30"})"));
    EXPECT_EQ(older.volatility_pct, "");
    EXPECT_EQ(older.drift_pct, "0");
    EXPECT_EQ(older.pool_fee_pct, "1");
    EXPECT_EQ(older.horizon_days, "30");

    struct Case {
        const char* members;
        std::string volatility, drift, fee;
    };
    const Case cases[] = {
        {R"("volatility_pct": "68,5", "drift_pct": "-10", "pool_fee_pct": "0.5")", "68,5", "-10",
         "0.5"},
        {R"("volatility_pct": 55, "drift_pct": 2.5, "pool_fee_pct": 0)", "55", "2.5", "0"},
        {R"("volatility_pct": null, "drift_pct": [], "pool_fee_pct": true)", "", "0", "1"},
        {R"("volatility_pct": "abc", "pool_fee_pct": 1e400)", "abc", "0", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const Settings s = load_settings(
            dir.write("s.json", std::string(R"({"coin": "Bitcoin", )") + c.members + "}"));
        EXPECT_EQ(s.coin, "Bitcoin");
        EXPECT_EQ(s.volatility_pct, c.volatility);
        EXPECT_EQ(s.drift_pct, c.drift);
        EXPECT_EQ(s.pool_fee_pct, c.fee);
        const auto file = dir.path() / "back.json";
        save_settings(s, file);
        EXPECT_EQ(load_settings(file), s);
    }
}

TEST(SettingsStoreTest, RetiredPoolKeyFillsAnEmptyEndpoint) {
    TempFolder dir;
    struct Case {
        const char* content;
        std::string endpoint;
    };
    const Case cases[] = {
        {R"({"pool": "127.0.0.1:3333"})", "127.0.0.1:3333"},
        {R"({"endpoint": "", "pool": "127.0.0.1:3333"})", "127.0.0.1:3333"},
        {R"({"endpoint": null, "pool": "127.0.0.1:3333"})", "127.0.0.1:3333"},
        {R"({"endpoint": "localhost:18081", "pool": "127.0.0.1:3333"})", "localhost:18081"},
        {R"({"pool": ""})", ""},
        {R"({"endpoint": false, "pool": false})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const Settings settings = load_settings(dir.write("s.json", c.content));
        EXPECT_EQ(settings.endpoint, c.endpoint);
        EXPECT_EQ(settings.coin, "Monero");
        EXPECT_EQ(settings_text(settings).find("\"pool\""), std::string::npos);
    }
}

TEST(SettingsStoreTest, SaveWritesTheKnownFormAndReadsBack) {
    TempFolder dir;
    Settings mine;
    mine.coin = "Litecoin";
    mine.miner_paths = {{"xmrig", "C:\\Users\\Jörg\\Miner\\xmrig.exe"}, {"gminer", "/g"}};
    mine.electricity_price_unit = "€/MWh";
    mine.gpu_report_wrap = false;
    mine.miner_comparison_columns = {};
    const auto file = dir.path() / "neu" / "tief" / "settings.json";
    save_settings(mine, file);

    const std::string text = read_text(file);
    EXPECT_NE(
        text.find("  \"miner_paths\": {\n    \"xmrig\": "
                  "\"C:\\\\Users\\\\Jörg\\\\Miner\\\\xmrig.exe\",\n    \"gminer\": \"/g\"\n  },\n"),
        std::string::npos);
    EXPECT_NE(text.find("\"electricity_price_unit\": \"€/MWh\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"miner_comparison_columns\": [],\n"), std::string::npos);
    EXPECT_EQ(load_settings(file), mine);
    // Only the settings file is left in the folder: no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(SettingsStoreTest, SaveFailureReachesTheCaller) {
    TempFolder dir;
    const auto blocker = dir.write("datei", "x");
    EXPECT_THROW(save_settings(DEFAULT_SETTINGS, blocker / "settings.json"),
                 std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tarvelo
