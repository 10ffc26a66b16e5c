#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

inline constexpr std::string_view DEFAULT_REGISTRY_KEY = "Software\\KelbrandSoftware\\Tarvelo";
inline constexpr std::string_view DEFAULT_REGISTRY_VALUE = "_7d3f0a9c2e";

// The installation ID as a canonical lower-case version-4 UUID. Read from the user registry
// store and the file store, each repairing the other (the registry wins); a new random ID is
// created when neither holds one. `file` is the file store (installation_id_path of the data
// folder in the program). Write failures reach the caller.
std::string get_or_create_installation_id(const std::filesystem::path& file,
                                          std::string_view registry_key = DEFAULT_REGISTRY_KEY,
                                          std::string_view registry_value = DEFAULT_REGISTRY_VALUE);

// A stored ID in canonical form; nullopt unless it is a version-4 RFC 4122 UUID. Accepts
// surrounding white space, either letter case, hyphens anywhere, braces and a "urn:uuid:" prefix.
std::optional<std::string> parse_installation_id(std::string_view text);

// A fresh random version-4 UUID in canonical form.
std::string new_installation_id();

// The privacy statement (datenschutz.txt) as a system shows it. Its sentence on where the ID is
// kept names the registry key; a `registry_location` that is not the registry (the settings file
// standing in for it on Linux) takes that place. The Windows location leaves the text unchanged.
std::string privacy_text_for_system(std::string text, std::string_view registry_location);
// The same for the running system, with the location of DEFAULT_REGISTRY_KEY.
std::string privacy_text_for_this_system(std::string text);

}  // namespace tarvelo
