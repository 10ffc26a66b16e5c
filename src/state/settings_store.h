#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace tarvelo {

// The form values kept between runs: key -> JSON value, in the order of DEFAULT_SETTINGS.
using SettingsMap = nlohmann::ordered_json;

// The 21 known keys with their defaults, in file order.
extern const SettingsMap DEFAULT_SETTINGS;

// All 21 keys: the file's values for the keys it holds, defaults for the rest. Never fails; an
// unusable file gives the defaults. Without a path, settings_path() is read.
SettingsMap load_settings(const std::optional<std::filesystem::path>& path = std::nullopt);

// Writes exactly the 21 known keys (the caller's value or the default) to `path` or
// settings_path(). Filesystem errors reach the caller.
void save_settings(const SettingsMap& settings,
                   const std::optional<std::filesystem::path>& path = std::nullopt);

}  // namespace tarvelo
