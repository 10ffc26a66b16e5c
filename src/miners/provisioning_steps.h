#pragma once

// Building blocks of miner provisioning, kept apart so they can be checked one by one.

#include "miners/miner_provisioning.h"
#include "net/http_client.h"

#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelo {

struct MinerAdapter;

// Incremental SHA-256 of a byte stream.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // 64 lower-case hex digits; the object is spent afterwards.
    std::string hex_digest();

  private:
    EVP_MD_CTX* context_;
};

// A GET with the headers GitHub expects; the timeout covers the connection and each read.
HttpRequest github_request(std::string url, double timeout_seconds);

// Streams the release's archive to `archive_path` in blocks of 1 MiB while hashing it, within
// MAX_DOWNLOAD_BYTES and with "Download: n %" progress; returns the SHA-256. A file of the
// announced size already there is hashed instead of fetched again.
std::string download_archive(const ReleaseInfo& release, const std::filesystem::path& archive_path,
                             double timeout_seconds, const ProvisioningProgress& progress);

// SHA-256 of a file, read in blocks of 1 MiB.
std::string sha256_of_file(const std::filesystem::path& path);

// Folder name for a release tag: anything but ASCII letters, digits, ".", "_" and "-" becomes "_".
// A tag made only of dots (or nothing) becomes "release", so no tag can name the adapter's own
// folder or its parent.
std::string safe_release_tag(std::string_view tag);

// The expected SHA-256 for `asset_name` in a sha256sum-style manifest (text or binary mode
// lines), lower-cased; empty when no line names the asset exactly. `manifest` is valid UTF-8.
std::string manifest_sha256(std::string_view manifest, std::string_view asset_name);

// The executable to run from an unpacked release: the adapter's preferred names first, else the
// single candidate. Returns the path relative to `folder`.
std::filesystem::path choose_miner_executable(const MinerAdapter& adapter,
                                              const std::filesystem::path& folder);

// ISO 8601 in UTC with microseconds (left out when zero) and "+00:00".
std::string iso_utc_timestamp(std::chrono::system_clock::time_point when);

}  // namespace tarvelo
