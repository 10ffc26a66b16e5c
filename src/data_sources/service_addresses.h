#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarvelo {

// Keys of the outside services. "two_miners" holds "{coin}", replaced by the coin code.
inline constexpr std::array<std::string_view, 10> SERVICE_KEYS{
    "btc_stats", "xmr_explorer", "kraken",     "blockchair", "two_miners",
    "coingecko", "whattomine",   "github_api", "github_web", "update"};

// The environment variable naming a JSON file that maps service keys to base addresses.
inline constexpr const char* SERVICES_ENV = "TARVELO_SERVICES";

// The built-in address of a service; LookupError for an unknown key.
std::string default_service_base_url(std::string_view key);

// The address in use: from the TARVELO_SERVICES file when it names the key, else the built-in
// one. The file is read on every call. An unreadable file, invalid JSON, an unknown key, a value
// that is not text, or an address that is neither https nor http to the own machine fail with
// InvalidValueError; an unset or empty variable means the built-in addresses.
std::string service_base_url(std::string_view key);

// The base address in use with `path_and_query` appended as it stands; a trailing "/" of the
// base is dropped first, so a base may carry a path prefix.
std::string service_url(std::string_view key, std::string_view path_and_query);

// Joins a base address and a path as service_url does.
std::string join_service_url(std::string_view base, std::string_view path_and_query);

}  // namespace tarvelo
