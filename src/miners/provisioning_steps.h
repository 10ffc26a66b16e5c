#pragma once

// Building blocks of miner provisioning, kept apart so they can be checked one by one.

#include "common/progress.h"
#include "miners/miner_provisioning.h"
#include "net/http_client.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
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
    // OpenSSL's digest state, kept out of this header.
    struct State;
    std::unique_ptr<State> state_;
};

// Throws CancelledError once a stop has been requested.
void throw_if_stopped(const std::stop_token& stop);

// 128 bits from the secure random source as 32 lower-case hex digits.
std::string random_hex_128();

// Removes what killed installations of `adapter` left behind, once older than
// STALE_TEMPORARY_AGE: temporary downloads of its archives in `downloads`
// (".<asset>.<16 hex digits>.tmp") and partial and set-aside release folders in `adapter_folder`
// ("<tag>.partial-<32 hex digits>", "<tag>.old-<32 hex digits>"). Best effort: what cannot be
// removed now is tried again next time. Callers hold the adapter's lock.
void sweep_provisioning_leftovers(const MinerAdapter& adapter,
                                  const std::filesystem::path& downloads,
                                  const std::filesystem::path& adapter_folder);

// A GET with the headers GitHub expects. The timeout bounds the connection, each stall and the
// whole request; a download that may take long clears `total_timeout_seconds` itself.
HttpRequest github_request(std::string url, double timeout_seconds, std::stop_token stop = {});

// Streams the release's archive into `file` (created or truncated) in blocks of 1 MiB while
// hashing it, within MAX_DOWNLOAD_BYTES; returns the SHA-256. Fails when the body is not exactly
// the announced size. Only a stall of `timeout_seconds` ends a slow transfer. Reports
// Downloading progress in bytes. The caller removes `file` when this throws.
std::string download_archive(const ReleaseInfo& release, const std::filesystem::path& file,
                             double timeout_seconds, ProgressThrottle& progress,
                             std::stop_token stop = {});

// SHA-256 of a file, read in blocks of 1 MiB; `hashed` receives the bytes read so far.
std::string sha256_of_file(const std::filesystem::path& path, std::stop_token stop = {},
                           const std::function<void(std::uint64_t hashed)>& hashed = {});

// Whether an address, after the given prefix, names a file below it: no "." or ".." segment,
// also none written with percent escapes (a server or client may resolve them).
bool stays_below_prefix(std::string_view url, std::string_view prefix);

// Whether an archive name can be used as one file name inside the downloads folder.
bool is_plain_file_name(std::string_view name);

// Moves a finished extraction folder to `release_folder`. Another run may have put an
// installation there meanwhile: when `existing_is_intact` says it is usable it is kept and
// `partial` removed (returns false); otherwise it is moved aside and removed once ours is in
// place (returns true). Never fails just because another run got there first.
bool move_release_into_place(const std::filesystem::path& partial,
                             const std::filesystem::path& release_folder,
                             const std::function<bool()>& existing_is_intact);

// Folder name for a release tag: anything but ASCII letters, digits, ".", "_" and "-" becomes "_".
// A tag made only of dots (or nothing) becomes "release", so no tag can name the adapter's own
// folder or its parent.
std::string safe_release_tag(std::string_view tag);

// The expected SHA-256 for `asset_name` in a sha256sum-style manifest (text or binary mode
// lines), lower-cased; empty when no line names the asset exactly. `manifest` is valid UTF-8.
std::string manifest_sha256(std::string_view manifest, std::string_view asset_name);

// The executable to run from an unpacked release: the adapter's preferred names first, else the
// single candidate. Windows rows only take ".exe" files. Returns the path relative to `folder`.
std::filesystem::path choose_miner_executable(const MinerAdapter& adapter,
                                              const std::filesystem::path& folder);

// Gives an unpacked program the execute bits its archive may have left out: the owner's, and
// group's and others' where they may read it. Failures name `shown`, the program's path inside
// the release, not the temporary folder it is in.
void make_startable(const std::filesystem::path& executable, const std::filesystem::path& shown);

// ISO 8601 in UTC with microseconds (left out when zero) and "+00:00".
std::string iso_utc_timestamp(std::chrono::system_clock::time_point when);

}  // namespace tarvelo
