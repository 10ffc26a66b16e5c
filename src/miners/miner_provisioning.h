#pragma once

#include "common/progress.h"
#include "net/app_context.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace tarvelo {

struct MinerAdapter;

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

// The user agent of every request to GitHub.
std::string provisioning_user_agent();

// Looks up the adapter's latest release and picks its archive for the running system (the
// adapter row's, for the overload taking one). Refuses anything that does not come from the
// adapter's own repository or has an implausible size; for a miner without a build for the
// system it fails with the row's German note before asking anything. The timeout bounds the
// whole request. The addresses of GitHub come from `context.services`. A requested stop ends the
// call with CancelledError.
ReleaseInfo fetch_latest_release(const AppContext& context, const std::string& adapter_key,
                                 double timeout_seconds = 20.0, std::stop_token stop = {});
ReleaseInfo fetch_latest_release(const AppContext& context, const MinerAdapter& adapter,
                                 double timeout_seconds = 20.0, std::stop_token stop = {});

// Installs a release (the given one, or the latest) below `miners_folder` and makes it the
// adapter's current installation. The archive's format follows its name: ".zip" (libzip),
// ".tar.gz" or ".tar.xz"; on Linux the chosen executable gets its execute bits. An intact
// installation of the same tag is reused without network access and without progress. Runs for the
// same adapter are serialised within the process; runs in several processes end with one intact
// installation.
//
// Progress, throttled, on the calling thread: Connecting (release lookup, archive request),
// Downloading (bytes; total when announced), Verifying (bytes of a kept archive being hashed, or
// the checksum check after a download), Extracting (entries), Installing.
//
// A requested stop ends the call with CancelledError and leaves no partial folder, no archive
// at its final name that was not complete and checked, the pointer and every installation as
// they were. The archive download has no overall deadline, only the timeout as a stall rule.
// GitHub's addresses come from `context.services`, the recorded installation time from
// `context.clock`.
ProvisioningResult provision_miner(const AppContext& context, const std::string& adapter_key,
                                   const std::filesystem::path& miners_folder,
                                   const ProgressCallback& progress = {},
                                   double timeout_seconds = 60.0,
                                   const std::optional<ReleaseInfo>& release = std::nullopt,
                                   std::stop_token stop = {});
// The same for an explicit adapter row, such as the other platform's in tests.
ProvisioningResult provision_miner(const AppContext& context, const MinerAdapter& adapter,
                                   const std::filesystem::path& miners_folder,
                                   const ProgressCallback& progress = {},
                                   double timeout_seconds = 60.0,
                                   const std::optional<ReleaseInfo>& release = std::nullopt,
                                   std::stop_token stop = {});

// The executable of the adapter's current installation below `miners_folder`, links resolved;
// empty when there is none or the pointer is unusable.
std::filesystem::path installed_miner_path(const std::string& adapter_key,
                                           const std::filesystem::path& miners_folder);

// The provenance record nearest above an executable (its own folder first), or an empty object.
// Only a record in the installer's form counts; anything else is passed over.
nlohmann::ordered_json read_provenance_for_executable(const std::filesystem::path& executable);

// The installer's provenance record of one installed release.
struct MinerProvenance {
    std::string adapter;
    std::string miner;
    std::string github_repo;
    std::string project_url;
    std::string tag;
    std::string asset_name;
    std::string asset_url;
    std::string archive_sha256;
    bool checksum_verified = false;
    std::string checksum_source;
    std::string installed_at_utc;
    std::string executable_relative;
};

// read_provenance_for_executable as a record; nullopt when no record counts.
std::optional<MinerProvenance> find_miner_provenance(const std::filesystem::path& executable);

}  // namespace tarvelo
