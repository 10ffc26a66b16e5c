#include "miners/miner_provisioning.h"

#include "common/app_metadata.h"
#include "common/atomic_file.h"
#include "common/errors.h"
#include "common/json_text.h"
#include "common/text.h"
#include "miners/file_errors.h"
#include "miners/miner_adapters.h"
#include "miners/provisioning_steps.h"
#include "miners/safe_tar.h"
#include "miners/safe_zip.h"
#include "net/http_client.h"
#include "net/service_addresses.h"
#include "platform/json_input.h"
#include "platform/program_file.h"
#include "platform/utf8_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace tarvelo {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::size_t MAX_MANIFEST_BYTES = 2097152;
// A release reply is a few hundred kilobytes at most; this only stops a runaway answer.
constexpr std::uint64_t MAX_RELEASE_REPLY_BYTES = 16u << 20;
constexpr std::string_view PROVENANCE_SCHEMA = "kelbrand.miner-provenance.v1";
constexpr std::string_view SOURCE_DIGEST = "GitHub-Asset-Digest";
constexpr std::string_view SOURCE_MANIFEST = "SHA256SUMS aus demselben offiziellen GitHub-Release";
constexpr std::string_view SOURCE_NONE = "Keine separate Upstream-Prüfsumme verfügbar";

// How messages name the release archive of the adapter's platform.
std::string package_word(const MinerAdapter& adapter) {
    return adapter.platform == MinerPlatform::Windows ? "Windows-Paket" : "Linux-Paket";
}

// The kind of archive an asset is, by its name.
enum class ArchiveKind { Zip, TarGz, TarXz };

std::optional<ArchiveKind> archive_kind(std::string_view asset_name) {
    const std::string name = ascii_lower(asset_name);
    if (name.ends_with(".zip")) return ArchiveKind::Zip;
    if (name.ends_with(".tar.gz") || name.ends_with(".tgz")) return ArchiveKind::TarGz;
    if (name.ends_with(".tar.xz") || name.ends_with(".txz")) return ArchiveKind::TarXz;
    return std::nullopt;
}

void extract_archive(const ReleaseInfo& release, const fs::path& archive, const fs::path& folder,
                     const std::stop_token& stop, ProgressThrottle& progress) {
    const auto kind = archive_kind(release.asset_name);
    if (!kind)
        throw Error(
            fmt::format("Das Miner-Paket {} hat kein bekanntes Archivformat.", release.asset_name));
    if (*kind == ArchiveKind::Zip) {
        safe_extract_zip(archive, folder, MAX_EXTRACTED_BYTES, stop,
                         [&](std::uint64_t done, std::uint64_t total) {
                             progress.report({ProgressPhase::Extracting, done, total});
                         });
        return;
    }
    safe_extract_tar(archive,
                     *kind == ArchiveKind::TarGz ? TarCompression::Gzip : TarCompression::Xz,
                     folder, MAX_EXTRACTED_BYTES, stop, [&](std::uint64_t done) {
                         progress.report({ProgressPhase::Extracting, done, std::nullopt});
                     });
}

// Whether the installed program can be started as it is: on Linux that takes its execute bit.
bool is_usable_program(const MinerAdapter& adapter, const fs::path& executable) {
    std::error_code ec;
    if (!fs::is_regular_file(executable, ec)) return false;
    return adapter.platform == MinerPlatform::Windows || platform::is_executable_file(executable);
}

// A JSON value "as text": strings as they are, missing and null as empty, others as written.
std::string text_of(const ordered_json& object, const char* member) {
    const auto it = object.find(member);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

long double size_of(const ordered_json& asset, const std::string& display_name) {
    const auto it = asset.find("size");
    if (it == asset.end() || it->is_null()) return 0;
    if (it->is_number()) return std::trunc(it->get<long double>());
    throw Error(fmt::format("{}: Unplausible Paketgröße von {} Bytes.", display_name, it->dump()));
}

// Runs for one adapter must not write the same archive and folders at once.
std::mutex& adapter_lock(const std::string& adapter_key) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard<std::mutex> hold(guard);
    auto& lock = locks[adapter_key];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

std::optional<ordered_json> read_json_file(const fs::path& path) {
    try {
        const std::string bytes = read_file(path);
        if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
        return parse_json_input<ordered_json>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write_json_file(const fs::path& path, const ordered_json& value) {
    write_file_atomically(path, json_text(value) + "\n");
}

ordered_json pointer_json(const ProvisioningResult& result) {
    return ordered_json{{"adapter_key", result.adapter_key},
                        {"tag", result.tag},
                        {"executable", result.executable},
                        {"archive_sha256", result.archive_sha256},
                        {"checksum_verified", result.checksum_verified},
                        {"checksum_source", result.checksum_source},
                        {"provenance_file", result.provenance_file}};
}

void write_pointer(const fs::path& adapter_folder, const ProvisioningResult& result) {
    create_folders(adapter_folder);
    write_json_file(adapter_folder / "current.json", pointer_json(result));
}

// An intact earlier installation of this release, when its record is readable and its
// executable still there.
std::optional<ProvisioningResult> reusable_installation(const MinerAdapter& adapter,
                                                        const ReleaseInfo& release,
                                                        const fs::path& release_folder,
                                                        const fs::path& provenance_file) {
    std::error_code ec;
    if (!fs::exists(provenance_file, ec)) return std::nullopt;
    const auto record = read_json_file(provenance_file);
    if (!record || !record->is_object()) return std::nullopt;
    const auto member = [&](const char* name) -> const ordered_json* {
        const auto it = record->find(name);
        return it == record->end() ? nullptr : &*it;
    };
    const auto* relative = member("executable_relative");
    const auto* sha = member("archive_sha256");
    const auto* verified = member("checksum_verified");
    const auto* source = member("checksum_source");
    if (!relative || !relative->is_string() || !sha || !sha->is_string() || !verified ||
        !verified->is_boolean() || !source || !source->is_string())
        return std::nullopt;
    // The record is a file on disk like any other: it must not lead out of its release.
    const fs::path relative_path = path_from_utf8(relative->get<std::string>());
    if (relative_path.empty() || relative_path.has_root_name() ||
        relative_path.has_root_directory())
        return std::nullopt;
    for (const auto& part : relative_path)
        if (part == "..") return std::nullopt;
    const fs::path executable = release_folder / relative_path;
    if (!is_usable_program(adapter, executable)) return std::nullopt;
    return ProvisioningResult{adapter.key,
                              release.tag,
                              utf8_from_path(fs::absolute(executable)),
                              sha->get<std::string>(),
                              verified->get<bool>(),
                              source->get<std::string>(),
                              utf8_from_path(provenance_file)};
}

// Reads at most the first 2 MiB of the manifest; the rest is never fetched.
std::string fetch_manifest(const std::string& url, double timeout_seconds,
                           const std::stop_token& stop) {
    struct Enough {};
    std::string body;
    const auto sink = [&](std::string_view bytes) {
        throw_if_stopped(stop);
        body.append(bytes.substr(0, MAX_MANIFEST_BYTES - body.size()));
        if (body.size() == MAX_MANIFEST_BYTES) throw Enough{};
    };
    try {
        http_get_stream(github_request(url, timeout_seconds, stop), sink);
    } catch (const Enough&) {
    }
    throw_if_stopped(stop);
    return body;
}

// A published checksum that the archive does not match.
class ChecksumMismatch : public Error {
  public:
    using Error::Error;
};

std::pair<bool, std::string> verify_checksum(const MinerAdapter& adapter,
                                             const ReleaseInfo& release,
                                             const std::string& archive_sha256,
                                             double timeout_seconds, const std::stop_token& stop) {
    if (ascii_lower(release.asset_digest).rfind("sha256:", 0) == 0) {
        const std::string expected =
            ascii_lower(trim(release.asset_digest.substr(release.asset_digest.find(':') + 1)));
        if (expected != archive_sha256)
            throw ChecksumMismatch("Die von GitHub gemeldete SHA-256-Prüfsumme stimmt nicht.");
        return {true, std::string(SOURCE_DIGEST)};
    }
    if (release.checksum_url.empty()) return {false, std::string(SOURCE_NONE)};

    const std::string manifest = fetch_manifest(release.checksum_url, timeout_seconds, stop);
    if (!is_valid_utf8(manifest))
        throw Error("Das SHA256SUMS-Manifest ist kein gültiger UTF-8-Text.");
    const std::string expected = manifest_sha256(manifest, release.asset_name);
    const bool well_formed = expected.size() == 64 &&
                             expected.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!well_formed)
        throw Error(
            fmt::format("Das SHA256SUMS-Manifest enthält das {} nicht.", package_word(adapter)));
    if (expected != archive_sha256)
        throw ChecksumMismatch("Die SHA-256-Prüfsumme des Miner-Pakets stimmt nicht.");
    return {true, std::string(SOURCE_MANIFEST)};
}

ordered_json provenance_json(const MinerAdapter& adapter, const ReleaseInfo& release,
                             const std::string& archive_sha256, bool verified,
                             const std::string& source, const fs::path& executable_relative,
                             std::chrono::system_clock::time_point installed_at) {
    return ordered_json{
        {"schema", PROVENANCE_SCHEMA},
        {"adapter", adapter.key},
        {"miner", adapter.display_name},
        {"github_repo", adapter.github_repo},
        {"project_url", adapter.project_url()},
        {"tag", release.tag},
        {"asset_name", release.asset_name},
        {"asset_url", release.asset_url},
        {"archive_sha256", archive_sha256},
        {"checksum_verified", verified},
        {"checksum_source", source},
        {"installed_at_utc", iso_utc_timestamp(installed_at)},
        {"executable_relative", utf8_from_path(fs::path(executable_relative).make_preferred())}};
}

struct VerifiedArchive {
    fs::path path;
    std::string sha256;
    bool verified = false;
    std::string source;
};

// The release's archive at its name in the downloads folder, downloaded unless a file of the
// announced size is already there, and checked against the published checksum. Only a complete,
// checked download ever takes that name, so a cut-off or refused one is never mistaken for a
// finished archive later.
VerifiedArchive verified_archive(const MinerAdapter& adapter, const ReleaseInfo& release,
                                 const fs::path& downloads, double timeout_seconds,
                                 ProgressThrottle& progress, const std::stop_token& stop) {
    create_folders(downloads);
    const fs::path final_path = downloads / path_from_utf8(release.asset_name);
    std::error_code ec;
    if (fs::is_regular_file(final_path, ec) &&
        fs::file_size(final_path, ec) == release.asset_size && !ec) {
        const auto hashed = [&](std::uint64_t bytes) {
            progress.report({ProgressPhase::Verifying, bytes, release.asset_size});
        };
        hashed(0);
        const std::string sha = sha256_of_file(final_path, stop, hashed);
        try {
            const auto [verified, source] =
                verify_checksum(adapter, release, sha, timeout_seconds, stop);
            return {final_path, sha, verified, source};
        } catch (const ChecksumMismatch&) {
            // Of the right size but not the published archive: the next attempt downloads it.
            std::error_code ignored;
            fs::remove(final_path, ignored);
            throw;
        }
    }
    const fs::path temp = temporary_sibling(final_path);
    try {
        const std::string sha = download_archive(release, temp, timeout_seconds, progress, stop);
        progress.report({ProgressPhase::Verifying, 0, std::nullopt});
        const auto [verified, source] =
            verify_checksum(adapter, release, sha, timeout_seconds, stop);
        std::error_code ec;
        fs::rename(temp, final_path, ec);
        if (ec)
            fail_on_file("Das Download-Paket „{}“ konnte nicht gespeichert werden", final_path, ec);
        return {final_path, sha, verified, source};
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

// Where a release may come from; checked at the lookup and again before a given release is
// installed. The prefix must hold for the address that is actually requested, so dot segments
// that a client or server would resolve are refused as well.
void check_release_origin(const ServiceAddresses& services, const MinerAdapter& adapter,
                          const ReleaseInfo& release) {
    const std::string& name = adapter.display_name;
    const std::string prefix =
        services.url("github_web", "/" + adapter.github_repo + "/releases/download/");
    if (!stays_below_prefix(release.asset_url, prefix))
        throw Error(
            fmt::format("{}: Das Paket verweist nicht auf das offizielle Repository.", name));
    if (!release.checksum_url.empty() && !stays_below_prefix(release.checksum_url, prefix))
        throw Error(
            fmt::format("{}: Die Prüfsumme verweist nicht auf das offizielle Repository.", name));
    if (!is_plain_file_name(release.asset_name))
        throw Error(fmt::format("{}: Der Paketname „{}“ ist kein zulässiger Dateiname.", name,
                                release.asset_name));
}

// The installer's record: its schema and every member of the kind it writes.
bool is_provenance_record(const ordered_json& record) {
    if (!record.is_object()) return false;
    const auto schema = record.find("schema");
    if (schema == record.end() || *schema != PROVENANCE_SCHEMA) return false;
    for (const char* member :
         {"adapter", "miner", "github_repo", "project_url", "tag", "asset_name", "asset_url",
          "archive_sha256", "checksum_source", "installed_at_utc", "executable_relative"}) {
        const auto it = record.find(member);
        if (it == record.end() || !it->is_string()) return false;
    }
    const auto verified = record.find("checksum_verified");
    return verified != record.end() && verified->is_boolean();
}

}  // namespace

std::string provisioning_user_agent() { return fmt::format("{}/{}", APP_NAME, VERSION); }

ReleaseInfo fetch_latest_release(const AppContext& context, const std::string& adapter_key,
                                 double timeout_seconds, std::stop_token stop) {
    return fetch_latest_release(context, get_adapter(adapter_key), timeout_seconds,
                                std::move(stop));
}

ReleaseInfo fetch_latest_release(const AppContext& context, const MinerAdapter& adapter,
                                 double timeout_seconds, std::stop_token stop) {
    const std::string& name = adapter.display_name;
    if (adapter.asset_pattern.empty()) throw Error(adapter.no_release_note);
    throw_if_stopped(stop);

    HttpRequest request = github_request(
        context.services.url("github_api", "/repos/" + adapter.github_repo + "/releases/latest"),
        timeout_seconds, stop);
    request.max_body_bytes = MAX_RELEASE_REPLY_BYTES;
    const HttpResponse response = http_get(request);
    throw_if_stopped(stop);
    if (!is_valid_utf8(response.body))
        throw Error(fmt::format("{}: Die Antwort von GitHub ist kein gültiger UTF-8-Text.", name));
    ordered_json reply;
    try {
        reply = parse_json_input<ordered_json>(response.body);
    } catch (const nlohmann::json::exception&) {
        throw Error(fmt::format("{}: Die Antwort von GitHub ist kein gültiges JSON.", name));
    }
    const auto assets_it = reply.is_object() ? reply.find("assets") : reply.end();
    if (!reply.is_object() ||
        (assets_it != reply.end() && !assets_it->is_null() && !assets_it->is_array()))
        throw Error(fmt::format("{}: Die Antwort von GitHub beschreibt kein Release.", name));

    ReleaseInfo release;
    release.adapter_key = adapter.key;
    release.tag = trim(text_of(reply, "tag_name"));
    if (release.tag.empty())
        throw Error(fmt::format("{}: GitHub-Release ohne Versionskennung.", name));

    const ordered_json no_assets = ordered_json::array();
    const ordered_json& assets =
        assets_it != reply.end() && assets_it->is_array() ? *assets_it : no_assets;
    const ordered_json* archive = nullptr;
    int matches = 0;
    for (const auto& asset : assets) {
        if (!asset.is_object()) continue;
        if (matches_pattern(adapter.asset_pattern, text_of(asset, "name"))) {
            ++matches;
            archive = &asset;
        }
    }
    if (matches != 1)
        throw Error(fmt::format("{}: Das erwartete {} wurde nicht eindeutig gefunden.", name,
                                package_word(adapter)));

    const long double size = size_of(*archive, name);
    if (size <= 0 || size > static_cast<long double>(MAX_DOWNLOAD_BYTES))
        throw Error(fmt::format("{}: Unplausible Paketgröße von {:.0f} Bytes.", name, size));

    for (const auto& asset : assets) {
        if (asset.is_object() && equals_ci_ascii(text_of(asset, "name"), "sha256sums")) {
            release.checksum_url = text_of(asset, "browser_download_url");
            break;
        }
    }
    release.asset_url = text_of(*archive, "browser_download_url");
    release.asset_name = text_of(*archive, "name");
    check_release_origin(context.services, adapter, release);
    release.asset_size = static_cast<std::uint64_t>(size);
    release.asset_digest = text_of(*archive, "digest");
    release.project_url = adapter.project_url();
    return release;
}

ProvisioningResult provision_miner(const AppContext& context, const std::string& adapter_key,
                                   const fs::path& miners_folder,
                                   const ProgressCallback& progress_callback,
                                   double timeout_seconds,
                                   const std::optional<ReleaseInfo>& given_release,
                                   std::stop_token stop) {
    return provision_miner(context, get_adapter(adapter_key), miners_folder, progress_callback,
                           timeout_seconds, given_release, std::move(stop));
}

ProvisioningResult provision_miner(const AppContext& context, const MinerAdapter& adapter,
                                   const fs::path& miners_folder,
                                   const ProgressCallback& progress_callback,
                                   double timeout_seconds,
                                   const std::optional<ReleaseInfo>& given_release,
                                   std::stop_token stop) {
    if (adapter.asset_pattern.empty()) throw Error(adapter.no_release_note);
    ProgressThrottle progress(progress_callback);
    throw_if_stopped(stop);
    if (!given_release) progress.report({ProgressPhase::Connecting, 0, std::nullopt});
    const ReleaseInfo release =
        given_release
            ? *given_release
            : fetch_latest_release(context, adapter, std::min(timeout_seconds, 30.0), stop);
    if (release.adapter_key != adapter.key)
        throw Error("Release und Miner-Adapter passen nicht zusammen.");
    check_release_origin(context.services, adapter, release);

    std::lock_guard<std::mutex> serialised(adapter_lock(adapter.key));
    throw_if_stopped(stop);

    create_folders(miners_folder);
    std::error_code ec;
    const fs::path root = fs::canonical(miners_folder, ec);
    if (ec) fail_on_file("Der Miner-Ordner „{}“ ist nicht zugänglich", miners_folder, ec);
    const fs::path adapter_folder = root / path_from_utf8(adapter.key);
    const std::string tag_folder = safe_release_tag(release.tag);
    const fs::path release_folder = adapter_folder / tag_folder;
    const fs::path provenance_file = release_folder / "provenance.json";
    sweep_provisioning_leftovers(adapter, root / ".downloads", adapter_folder);

    if (auto reused = reusable_installation(adapter, release, release_folder, provenance_file)) {
        write_pointer(adapter_folder, *reused);
        return *reused;
    }

    const VerifiedArchive archive =
        verified_archive(adapter, release, root / ".downloads", timeout_seconds, progress, stop);
    throw_if_stopped(stop);

    create_folders(adapter_folder);
    const fs::path partial = adapter_folder / (tag_folder + ".partial-" + random_hex_128());
    // The random name is new; anything else there means the folder cannot be used safely.
    if (!fs::create_directory(partial, ec) || ec) {
        fail_on_file("Im Miner-Ordner „{}“ konnte kein Arbeitsordner angelegt werden",
                     adapter_folder, ec ? ec : std::make_error_code(std::errc::file_exists));
    }
    fs::path executable_relative;
    std::optional<ProvisioningResult> kept;
    try {
        progress.report({ProgressPhase::Extracting, 0, std::nullopt});
        extract_archive(release, archive.path, partial, stop, progress);
        executable_relative = choose_miner_executable(adapter, partial);
        make_startable(partial / executable_relative, release_folder / executable_relative);
        write_json_file(partial / "provenance.json",
                        provenance_json(adapter, release, archive.sha256, archive.verified,
                                        archive.source, executable_relative, context.clock()));
        // The last point at which a stop leaves everything as it was.
        throw_if_stopped(stop);
        progress.report({ProgressPhase::Installing, 0, std::nullopt});
        // Another process may have installed the same release meanwhile; its intact folder wins.
        move_release_into_place(partial, release_folder, [&] {
            kept = reusable_installation(adapter, release, release_folder, provenance_file);
            return kept.has_value();
        });
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        throw;
    }

    const ProvisioningResult result =
        kept
            ? *kept
            : ProvisioningResult{adapter.key,
                                 release.tag,
                                 utf8_from_path(fs::absolute(release_folder / executable_relative)),
                                 archive.sha256,
                                 archive.verified,
                                 archive.source,
                                 utf8_from_path(provenance_file)};
    write_pointer(adapter_folder, result);
    return result;
}

fs::path installed_miner_path(const std::string& adapter_key, const fs::path& miners_folder) {
    const MinerAdapter& adapter = get_adapter(adapter_key);
    const auto pointer =
        read_json_file(miners_folder / path_from_utf8(adapter.key) / "current.json");
    if (!pointer || !pointer->is_object()) return {};
    const auto it = pointer->find("executable");
    if (it == pointer->end() || !it->is_string()) return {};
    const fs::path executable = path_from_utf8(it->get<std::string>());
    std::error_code ec;
    if (executable.empty() || !fs::is_regular_file(executable, ec)) return {};
    const fs::path resolved = fs::canonical(executable, ec);
    return ec ? fs::path() : resolved;
}

ordered_json read_provenance_for_executable(const fs::path& executable) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(executable, ec);
    if (ec || executable.empty()) return ordered_json::object();
    for (fs::path folder = absolute.parent_path();; folder = folder.parent_path()) {
        const fs::path candidate = folder / "provenance.json";
        if (fs::exists(candidate, ec)) {
            const auto record = read_json_file(candidate);
            if (!record) return ordered_json::object();
            if (is_provenance_record(*record)) return *record;
        }
        if (folder == folder.parent_path()) break;
    }
    return ordered_json::object();
}

std::optional<MinerProvenance> find_miner_provenance(const fs::path& executable) {
    const ordered_json record = read_provenance_for_executable(executable);
    if (record.empty()) return std::nullopt;
    // Only records in the installer's form come back, so every member is there with its kind.
    const auto text = [&record](const char* name) { return record.at(name).get<std::string>(); };
    return MinerProvenance{text("adapter"),
                           text("miner"),
                           text("github_repo"),
                           text("project_url"),
                           text("tag"),
                           text("asset_name"),
                           text("asset_url"),
                           text("archive_sha256"),
                           record.at("checksum_verified").get<bool>(),
                           text("checksum_source"),
                           text("installed_at_utc"),
                           text("executable_relative")};
}

}  // namespace tarvelo
