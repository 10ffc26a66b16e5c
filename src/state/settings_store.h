#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelo {

// Text keys to text values in the order they were stored (the file keeps that order).
using TextMap = std::vector<std::pair<std::string, std::string>>;

// The value stored under `key`, or nullptr.
const std::string* text_map_find(const TextMap& map, std::string_view key);
// Replaces the value under `key`, or appends the pair when the key is new.
void text_map_set(TextMap& map, std::string_view key, std::string value);

// The form values kept between runs. Numbers typed by the user are kept as typed text. The
// wallet, the RPC user and the password have no member, so they can never be stored.
struct Settings {
    std::string electricity_ct_kwh = "40.55";
    std::string electricity_price_value;
    std::string electricity_price_unit = "ct/kWh";
    std::string power_watts;
    // Whether power_watts holds a measured value rather than one typed or estimated.
    bool power_watts_measured = false;
    std::string hardware_cost_eur = "0";
    std::string hardware_residual_eur = "0";
    std::string horizon_days = "365";
    std::string coin = "Monero";
    std::string xmrig_path;
    std::string xmrig_benchmark_cpu_percent = "50";
    TextMap miner_paths;
    std::string endpoint;
    std::string worker = "worker";
    std::string threads;
    std::string whattomine_cost_usd_kwh = "0.1";
    std::string whattomine_cost_value = "10";
    std::string whattomine_cost_unit = "ct/kWh";
    std::vector<std::string> gpu_report_columns{"rank",       "name",     "release",
                                                "algorithm",  "hashrate", "power",
                                                "efficiency", "revenue",  "profit"};
    bool gpu_report_wrap = true;
    std::vector<std::string> miner_comparison_columns{
        "coin",        "miner",      "algorithm",    "hashrate",    "power", "first_block",
        "probability", "buy_factor", "daily_result", "data_status", "info",  "buy"};
    bool miner_comparison_wrap = true;
    // Yearly price swing in percent; empty: the estimate from the coin's price history.
    std::string volatility_pct;
    std::string drift_pct = "0";
    std::string pool_fee_pct = "1";

    bool operator==(const Settings&) const = default;
};

// The defaults, readable by other modules.
inline const Settings DEFAULT_SETTINGS{};

// The 25 stored keys in file order.
std::vector<std::string_view> settings_keys();

// The stored settings: the file's value for every key it holds with the right type, the default
// for the rest. A text key also takes a JSON number as its text; any other wrong value is that
// key's default alone. Never fails: an unusable file gives all defaults. The program reads
// settings_path of its data folder.
Settings load_settings(const std::filesystem::path& path);

// The settings file's text: the 25 keys in file order, two-space indent, final line break.
std::string settings_text(const Settings& settings);

// Writes settings_text to `path`. Filesystem errors reach the caller.
void save_settings(const Settings& settings, const std::filesystem::path& path);

}  // namespace tarvelo
