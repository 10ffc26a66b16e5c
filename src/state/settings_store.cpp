#include "state/settings_store.h"

#include "common/atomic_file.h"
#include "common/json_text.h"
#include "common/text.h"
#include "platform/json_input.h"
#include "state/state_file.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <variant>

namespace tarvelo {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string* text_map_find(const TextMap& map, std::string_view key) {
    for (const auto& [k, v] : map)
        if (k == key) return &v;
    return nullptr;
}

void text_map_set(TextMap& map, std::string_view key, std::string value) {
    for (auto& [k, v] : map) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    map.emplace_back(std::string(key), std::move(value));
}

namespace {

// How a stored value of the wrong type is read. Whatever the rule, a wrong value only ever
// affects its own key.
enum class WrongValue {
    use_default,     // anything but the exact type gives the default
    number_as_text,  // a JSON number becomes its text (a hand-edited "threads": 4); else default
    drop_entries,    // a map keeps its text entries and drops the others; not a map: default
};

using Member = std::variant<std::string Settings::*, TextMap Settings::*,
                            std::vector<std::string> Settings::*, bool Settings::*>;

struct KeySpec {
    std::string_view name;
    Member member;
    WrongValue wrong;
};

// The one table of stored keys, in file order; the defaults are the members' initialisers.
const std::array<KeySpec, 25> KEYS{{
    {"electricity_ct_kwh", &Settings::electricity_ct_kwh, WrongValue::number_as_text},
    {"electricity_price_value", &Settings::electricity_price_value, WrongValue::number_as_text},
    {"electricity_price_unit", &Settings::electricity_price_unit, WrongValue::use_default},
    {"power_watts", &Settings::power_watts, WrongValue::number_as_text},
    {"power_watts_measured", &Settings::power_watts_measured, WrongValue::use_default},
    {"hardware_cost_eur", &Settings::hardware_cost_eur, WrongValue::number_as_text},
    {"hardware_residual_eur", &Settings::hardware_residual_eur, WrongValue::number_as_text},
    {"horizon_days", &Settings::horizon_days, WrongValue::number_as_text},
    {"coin", &Settings::coin, WrongValue::use_default},
    {"xmrig_path", &Settings::xmrig_path, WrongValue::use_default},
    {"xmrig_benchmark_cpu_percent", &Settings::xmrig_benchmark_cpu_percent,
     WrongValue::number_as_text},
    {"miner_paths", &Settings::miner_paths, WrongValue::drop_entries},
    {"endpoint", &Settings::endpoint, WrongValue::use_default},
    {"worker", &Settings::worker, WrongValue::number_as_text},
    {"threads", &Settings::threads, WrongValue::number_as_text},
    {"whattomine_cost_usd_kwh", &Settings::whattomine_cost_usd_kwh, WrongValue::number_as_text},
    {"whattomine_cost_value", &Settings::whattomine_cost_value, WrongValue::number_as_text},
    {"whattomine_cost_unit", &Settings::whattomine_cost_unit, WrongValue::use_default},
    {"gpu_report_columns", &Settings::gpu_report_columns, WrongValue::use_default},
    {"gpu_report_wrap", &Settings::gpu_report_wrap, WrongValue::use_default},
    {"miner_comparison_columns", &Settings::miner_comparison_columns, WrongValue::use_default},
    {"miner_comparison_wrap", &Settings::miner_comparison_wrap, WrongValue::use_default},
    {"volatility_pct", &Settings::volatility_pct, WrongValue::number_as_text},
    {"drift_pct", &Settings::drift_pct, WrongValue::number_as_text},
    {"pool_fee_pct", &Settings::pool_fee_pct, WrongValue::number_as_text},
}};

std::optional<std::string> as_text(const Json& value, WrongValue wrong) {
    if (value.is_string()) return value.get<std::string>();
    if (wrong == WrongValue::number_as_text && value.is_number()) return json_text(value);
    return std::nullopt;
}

void read_member(Settings& settings, const KeySpec& key, const Json& value) {
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(settings.*member)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (auto text = as_text(value, key.wrong)) settings.*member = *text;
            } else if constexpr (std::is_same_v<T, bool>) {
                if (value.is_boolean()) settings.*member = value.get<bool>();
            } else if constexpr (std::is_same_v<T, TextMap>) {
                if (!value.is_object()) return;
                TextMap map;
                for (const auto& [k, v] : value.items())
                    if (v.is_string()) text_map_set(map, k, v.template get<std::string>());
                settings.*member = std::move(map);
            } else {
                if (!value.is_array()) return;
                std::vector<std::string> list;
                for (const auto& item : value) {
                    if (!item.is_string()) return;
                    list.push_back(item.get<std::string>());
                }
                settings.*member = std::move(list);
            }
        },
        key.member);
}

Json member_json(const Settings& settings, const KeySpec& key) {
    return std::visit(
        [&](auto member) -> Json {
            using T = std::remove_cvref_t<decltype(settings.*member)>;
            if constexpr (std::is_same_v<T, TextMap>) {
                Json map = Json::object();
                for (const auto& [k, v] : settings.*member) map[k] = v;
                return map;
            } else {
                return Json(settings.*member);
            }
        },
        key.member);
}

// The parser refuses a whole document for one number beyond the double range. Such a number is
// only a wrong value of its own key, so it is read as null before parsing.
std::string without_out_of_range_numbers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size())
                out += text[++i];
            else if (c == '"')
                in_string = false;
            ++i;
        } else if (c == '"') {
            in_string = true;
            out += c;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i + 1;
            while (end < text.size() &&
                   std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos)
                ++end;
            const std::string_view token = text.substr(i, end - i);
            double value = 0;
            const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
            out += result.ec == std::errc::result_out_of_range ? std::string_view("null") : token;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::optional<Json> read_object(const fs::path& path) {
    std::string text;
    try {
        text = read_file(path);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    // The JSON reader would skip a byte-order mark; such a file is not plain UTF-8 JSON.
    if (text.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(text)) return std::nullopt;
    Json parsed = parse_json_input_or_discarded<Json>(without_out_of_range_numbers(text));
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace

std::vector<std::string_view> settings_keys() {
    std::vector<std::string_view> names;
    for (const auto& key : KEYS) names.push_back(key.name);
    return names;
}

Settings load_settings(const fs::path& path) {
    Settings settings;
    const auto stored = read_object(path);
    if (!stored) return settings;
    for (const auto& key : KEYS) {
        if (auto it = stored->find(key.name); it != stored->end()) read_member(settings, key, *it);
    }
    // Retired name of the endpoint, read only while the endpoint itself is empty.
    if (settings.endpoint.empty()) {
        if (auto pool = stored->find("pool"); pool != stored->end()) {
            if (auto text = as_text(*pool, WrongValue::use_default)) settings.endpoint = *text;
        }
    }
    return settings;
}

std::string settings_text(const Settings& settings) {
    Json out = Json::object();
    for (const auto& key : KEYS) out[std::string(key.name)] = member_json(settings, key);
    return json_text(out) + "\n";
}

void save_settings(const Settings& settings, const fs::path& path) {
    write_state_text(path, settings_text(settings));
}

}  // namespace tarvelo
