#pragma once

#include <array>
#include <filesystem>
#include <map>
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

// The base addresses in use: the built-in ones, replaced per key by a services file. A value,
// read once at start and handed to whoever needs an address.
class ServiceAddresses {
  public:
    // The built-in addresses.
    ServiceAddresses() = default;

    // The built-in addresses with these replaced; validated like a services file
    // (InvalidValueError for an unknown key or an address that is neither https nor http to the
    // own machine, "two_miners" without "{coin}").
    explicit ServiceAddresses(const std::map<std::string, std::string>& replaced);

    // Reads a services file (UTF-8 path). An unreadable file, invalid JSON, an unknown key, a
    // value that is not text, or an address that is neither https nor http to the own machine
    // fail with InvalidValueError naming the file.
    static ServiceAddresses from_file(const std::string& utf8_path);

    // As from_file, but never throws: a bad file is remembered and its InvalidValueError is
    // thrown by every later address lookup, so work that needs no service still runs.
    static ServiceAddresses from_file_or_error(const std::string& utf8_path);

    // from_file_or_error of the file named by TARVELO_SERVICES; an unset or empty variable means
    // the built-in addresses.
    static ServiceAddresses from_environment();

    // The address in use for `key`; LookupError for an unknown key, the file's
    // InvalidValueError when the file was bad.
    std::string base_url(std::string_view key) const;

    // base_url(key) joined with `path_and_query` as join_service_url does.
    std::string url(std::string_view key, std::string_view path_and_query) const;

  private:
    std::map<std::string, std::string, std::less<>> replaced_;
    std::string error_;  // the bad file's message; empty when usable
};

// Joins a base address and a path: a trailing "/" of the base is dropped first, so a base may
// carry a path prefix.
std::string join_service_url(std::string_view base, std::string_view path_and_query);

}  // namespace tarvelo
