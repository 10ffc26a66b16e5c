#pragma once

#include "core/coin_catalog.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// The system whose official miner builds an adapter row describes.
enum class MinerPlatform { Windows, Linux };

// The rows every call uses unless it is given another platform: the running system's.
MinerPlatform running_miner_platform();

// One external miner program, as published for one platform.
struct MinerAdapter {
    std::string key;
    std::string display_name;
    std::string github_repo;  // owner/name
    // File name of the release archive (ZIP on Windows, tar.gz or tar.xz on Linux); empty when
    // the project publishes no build for the platform.
    std::string asset_pattern;
    std::vector<std::string> executable_patterns;  // acceptable executable file names
    std::vector<std::string> preferred_executables;
    std::vector<std::string> supported_coins;  // coin keys of the fallback map
    std::string fee_note;
    std::string purpose_note;
    // Caption of the endpoint row ("Lokaler Monero-Node") and the local service the miner talks
    // to, as "Der {service_name} ist … nicht erreichbar." names it.
    std::string endpoint_label;
    std::string service_name;
    MinerPlatform platform = MinerPlatform::Windows;
    // Why nothing can be provisioned when asset_pattern is empty: one German sentence.
    std::string no_release_note{};

    std::string project_url() const;
};

// All patterns match the whole file name, ignoring case.
bool matches_pattern(std::string_view pattern, std::string_view text);

// xmrig, cpuminer, gminer, trex: this order decides the fallback map and the listings. Key, name,
// repository, coins and notes are the same on every platform; the archive and executable names
// differ.
const std::vector<MinerAdapter>& miner_adapters(MinerPlatform platform = running_miner_platform());

inline constexpr std::string_view GITHUB_WEB_BASE = "https://github.com";
// What stratum services read as "no password".
inline constexpr std::string_view PLACEHOLDER_PASSWORD = "x";
inline const std::vector<std::string> LOCAL_HOSTS{"127.0.0.1", "localhost", "::1"};

// All failures below are InvalidValueError with a German message.
const MinerAdapter& get_adapter(std::string_view key,
                                MinerPlatform platform = running_miner_platform());
// The one adapter whose executable patterns match the last path component. The coin catalog
// names its miners by their Windows file names on every system, so the Windows rows decide.
std::string adapter_key_for_executable_name(std::string_view name_or_path);
// From the catalog entry's executable when `catalog` lists the coin, else the fallback map.
// Nothing is read from disk: an empty catalog lists no coin.
const MinerAdapter& adapter_for_coin(std::string_view coin_key,
                                     const std::vector<CoinCatalogEntry>& catalog,
                                     MinerPlatform platform = running_miner_platform());
// T-Rex's algorithm: the catalog's when it lists the coin, else the built-in table.
std::string trex_algorithm_for_coin(std::string_view coin_key,
                                    const std::vector<CoinCatalogEntry>& catalog);

// Absolute path of an existing executable named as the adapter expects, links resolved. A path
// with control characters names no file. Windows rows want an ".exe"; Linux rows a file with
// execute permission.
std::filesystem::path validate_miner_path(std::string_view path, std::string_view adapter_key,
                                          MinerPlatform platform = running_miner_platform());
std::filesystem::path validate_miner_path(std::string_view path, const MinerAdapter& adapter);

// The file dialog's filter for the adapter's programs, in Qt's "label (patterns)" form:
// "Windows-Programme (*.exe)" on Windows, "Programme (*)" on Linux, where programs have no
// extension.
std::string program_file_filter(MinerPlatform platform = running_miner_platform());
// A filter naming the adapter's own executable, such as "XMRig (xmrig.exe)" or "XMRig (xmrig)".
std::string named_program_file_filter(const MinerAdapter& adapter);
// Every file: "Alle Dateien (*.*)" on Windows, "Alle Dateien (*)" on Linux, where "*.*" would
// leave out the programs.
std::string all_files_filter(MinerPlatform platform = running_miner_platform());
// How texts name a miner's program file: "EXE" on Windows ("XMRig-EXE auswählen"), "Programm"
// on Linux ("XMRig-Programm auswählen").
std::string program_file_word(MinerPlatform platform = running_miner_platform());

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
                                             const std::vector<CoinCatalogEntry>& catalog,
                                             MinerPlatform platform = running_miner_platform());

// Without a count, the system's number of logical processors (unknown counts as 1).
int xmrig_benchmark_thread_limit(int cpu_percent,
                                 std::optional<int> logical_processors = std::nullopt);
std::vector<std::string> build_xmrig_benchmark_command(
    std::string_view executable, int cpu_percent = 50,
    std::optional<int> logical_processors = std::nullopt,
    MinerPlatform platform = running_miner_platform());

// One line with credentials masked and, when asked, wallet-like values shortened.
std::string format_command_preview(const std::vector<std::string>& args, bool hide_wallet = true);

}  // namespace tarvelo
