#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::platform {

// Named text values under a key path of the current user's settings store: the HKEY_CURRENT_USER
// registry hive on Windows; elsewhere one small JSON file per key path below the configuration
// base, the first component ("Software") dropped, e.g. ~/.config/Company/Product/registry.json.
// Key paths use "\" between components.

// The value as text (numbers in decimal); nullopt when the key or value is missing, unreadable or
// of a kind that has no text form.
std::optional<std::string> read_user_registry_value(std::string_view key_path,
                                                    std::string_view value_name);
// Creates the key path as needed and sets a string value. Throws std::system_error (or
// std::filesystem::filesystem_error) on failure.
void write_user_registry_value(std::string_view key_path, std::string_view value_name,
                               std::string_view value);
// Removes the value; a missing value or key is no error. Throws like the writer.
void delete_user_registry_value(std::string_view key_path, std::string_view value_name);

// Where a person finds the key's values: "HKEY_CURRENT_USER\Software\…" on Windows, the JSON
// file's path (UTF-8) elsewhere; empty when the key path names no place.
std::string user_registry_location(std::string_view key_path);

}  // namespace tarvelo::platform
