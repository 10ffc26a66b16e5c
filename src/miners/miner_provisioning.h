#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarvelo {

// Largest accepted archive, both as announced and as received.
inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = 167772160;
// Largest accepted sum of the declared unpacked sizes of all archive entries.
inline constexpr std::uint64_t MAX_EXTRACTED_BYTES = 629145600;

// A miner's latest release on GitHub, as looked up by fetch_latest_release.
struct ReleaseInfo {
    std::string adapter_key;
    std::string tag;
    std::string asset_name;
    std::string asset_url;
    std::uint64_t asset_size = 0;
    std::string asset_digest;  // for example "sha256:…"; empty when GitHub announced none
    std::string checksum_url;  // the release's SHA256SUMS asset; empty when there is none
    std::string project_url;
};

struct ProvisioningResult {
    std::string adapter_key;
    std::string tag;
    std::string executable;  // absolute path, UTF-8
    std::string archive_sha256;
    bool checksum_verified = false;
    std::string checksum_source;
    std::string provenance_file;  // absolute path, UTF-8
};

// Receives one German status line; called on the thread that runs provision_miner.
using ProvisioningProgress = std::function<void(const std::string&)>;

// The GitHub REST API base ("github_api" in TARVELO_SERVICES) and the user agent of every request.
std::string github_api_base();
std::string provisioning_user_agent();

// Looks up the adapter's latest release and picks its Windows archive. Refuses anything that does
// not come from the adapter's own repository or has an implausible size.
ReleaseInfo fetch_latest_release(const std::string& adapter_key, double timeout_seconds = 20.0);

// Installs a release (the given one, or the latest) below `miners_folder` (default: the data
// folder's "miners") and makes it the adapter's current installation. An intact installation of
// the same tag is reused without network access. Runs for the same adapter are serialised.
ProvisioningResult provision_miner(
    const std::string& adapter_key,
    std::optional<std::filesystem::path> miners_folder = std::nullopt,
    const ProvisioningProgress& progress = {}, double timeout_seconds = 60.0,
    const std::optional<ReleaseInfo>& release = std::nullopt);

// The executable of the adapter's current installation, links resolved; empty when there is none
// or the pointer is unusable.
std::filesystem::path installed_miner_path(
    const std::string& adapter_key,
    std::optional<std::filesystem::path> miners_folder = std::nullopt);

// The provenance record nearest above an executable (its own folder first), or an empty object.
nlohmann::ordered_json read_provenance_for_executable(const std::filesystem::path& executable);

}  // namespace tarvelo
