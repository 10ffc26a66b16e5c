#include "state/settings_store.h"

#include "common/app_paths.h"
#include "common/atomic_file.h"
#include "common/json_text.h"
#include "common/text.h"
#include "platform/json_input.h"
#include "state/state_file.h"

namespace tarvelo {

namespace fs = std::filesystem;

const SettingsMap DEFAULT_SETTINGS = {
    {"electricity_ct_kwh", "40.55"},
    {"electricity_price_value", ""},
    {"electricity_price_unit", "ct/kWh"},
    {"power_watts", ""},
    {"hardware_cost_eur", "0"},
    {"hardware_residual_eur", "0"},
    {"horizon_days", "365"},
    {"coin", "Monero"},
    {"xmrig_path", ""},
    {"xmrig_benchmark_cpu_percent", "50"},
    {"miner_paths", SettingsMap::object()},
    {"endpoint", ""},
    {"worker", "worker"},
    {"threads", ""},
    {"whattomine_cost_usd_kwh", "0.1"},
    {"whattomine_cost_value", "10"},
    {"whattomine_cost_unit", "ct/kWh"},
    {"gpu_report_columns",
     {"rank", "name", "release", "algorithm", "hashrate", "power", "efficiency", "revenue",
      "profit"}},
    {"gpu_report_wrap", true},
    {"miner_comparison_columns",
     {"coin", "miner", "algorithm", "hashrate", "power", "first_block", "probability", "buy_factor",
      "daily_result", "data_status", "info", "buy"}},
    {"miner_comparison_wrap", true},
};

namespace {

// Empty text, null, false, zero and empty containers count as "no value".
bool is_false_like(const SettingsMap& value) {
    if (value.is_null()) return true;
    if (value.is_boolean()) return !value.get<bool>();
    if (value.is_number()) return value.get<double>() == 0.0;
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return value.empty();
    return false;
}

std::optional<SettingsMap> read_object(const fs::path& path) {
    std::string text;
    try {
        text = read_file(path);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    // The JSON reader would skip a byte-order mark; such a file is not plain UTF-8 JSON.
    if (text.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(text)) return std::nullopt;
    SettingsMap parsed = parse_json_input_or_discarded<SettingsMap>(text);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace

SettingsMap load_settings(const std::optional<fs::path>& path) {
    SettingsMap settings = DEFAULT_SETTINGS;
    const auto stored = read_object(path ? *path : settings_path());
    if (!stored) return settings;
    for (auto& [key, value] : settings.items()) {
        if (auto it = stored->find(key); it != stored->end()) value = *it;
    }
    if (is_false_like(settings["endpoint"])) {
        if (auto pool = stored->find("pool"); pool != stored->end() && !is_false_like(*pool))
            settings["endpoint"] = *pool;
    }
    return settings;
}

void save_settings(const SettingsMap& settings, const std::optional<fs::path>& path) {
    SettingsMap out = SettingsMap::object();
    for (const auto& [key, value] : DEFAULT_SETTINGS.items()) {
        const bool given = settings.is_object() && settings.contains(key);
        out[key] = given ? settings.at(key) : value;
    }
    write_state_text(path ? *path : settings_path(), json_text(out) + "\n");
}

}  // namespace tarvelo
