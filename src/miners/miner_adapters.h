#pragma once

#include "core/coin_catalog.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// One external miner program.
struct MinerAdapter {
    std::string key;
    std::string display_name;
    std::string github_repo;                       // owner/name
    std::string asset_pattern;                     // file name of the Windows release archive
    std::vector<std::string> executable_patterns;  // acceptable executable file names
    std::vector<std::string> preferred_executables;
    std::vector<std::string> supported_coins;  // coin keys of the fallback map
    std::string fee_note;
    std::string purpose_note;

    std::string project_url() const;
};

// All patterns match the whole file name, ignoring case.
bool matches_pattern(std::string_view pattern, std::string_view text);

// xmrig, cpuminer, gminer, trex: this order decides the fallback map and the listings.
const std::vector<MinerAdapter>& miner_adapters();

inline constexpr std::string_view GITHUB_WEB_BASE = "https://github.com";
// What stratum services read as "no password".
inline constexpr std::string_view PLACEHOLDER_PASSWORD = "x";
inline const std::vector<std::string> LOCAL_HOSTS{"127.0.0.1", "localhost", "::1"};

// All failures below are InvalidValueError with a German message.
const MinerAdapter& get_adapter(std::string_view key);
// The one adapter whose executable patterns match the last path component.
std::string adapter_key_for_executable_name(std::string_view name_or_path);
// From the catalog entry's executable when `catalog` lists the coin, else the fallback map.
// Nothing is read from disk: an empty catalog lists no coin.
const MinerAdapter& adapter_for_coin(std::string_view coin_key,
                                     const std::vector<CoinCatalogEntry>& catalog);
// T-Rex's algorithm: the catalog's when it lists the coin, else the built-in table.
std::string trex_algorithm_for_coin(std::string_view coin_key,
                                    const std::vector<CoinCatalogEntry>& catalog);

// Absolute path of an existing executable named as the adapter expects, links resolved. A path
// with control characters names no file.
std::filesystem::path validate_miner_path(std::string_view path, std::string_view adapter_key);

struct Endpoint {
    std::string host;  // lower case, without brackets
    int port = 0;
    std::string scheme;  // lower case; empty when none was given
};
// Besides the malformed forms, refuses control characters and anything a miner's own address
// parser could read as another host: "@", "#", "?", "\" and a second "://".
Endpoint endpoint_host_port(std::string_view endpoint);
bool is_local_endpoint(std::string_view endpoint);

// What the user entered for a solo-mining start, unchanged.
struct MinerCommandRequest {
    std::string coin_key{};
    std::string executable{};
    std::string endpoint{};
    std::string wallet{};
    std::string worker = "worker";
    std::string password{};
    std::string rpc_user{};
    int threads = 1;
};

// The argument vector of a solo-mining start; the first element is the validated executable.
// `catalog` decides the adapter and T-Rex's algorithm (see adapter_for_coin). Control
// characters are refused in every text field, since Windows ends a command line at a NUL.
std::vector<std::string> build_miner_command(const MinerCommandRequest& request,
                                             const std::vector<CoinCatalogEntry>& catalog);

// Without a count, the system's number of logical processors (unknown counts as 1).
int xmrig_benchmark_thread_limit(int cpu_percent,
                                 std::optional<int> logical_processors = std::nullopt);
std::vector<std::string> build_xmrig_benchmark_command(
    std::string_view executable, int cpu_percent = 50,
    std::optional<int> logical_processors = std::nullopt);

// One line with credentials masked and, when asked, wallet-like values shortened.
std::string format_command_preview(const std::vector<std::string>& args, bool hide_wallet = true);

}  // namespace tarvelo
