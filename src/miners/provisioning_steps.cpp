#include "miners/provisioning_steps.h"

#include "common/errors.h"
#include "common/text.h"
#include "miners/file_errors.h"
#include "miners/miner_adapters.h"
#include "net/http_client.h"
#include "platform/utf8_path.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <new>
#include <system_error>
#include <vector>

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BLOCK_BYTES = 1048576;

// Fetched once: a fetch per digest costs more than hashing a small file.
const EVP_MD* sha256_algorithm() {
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (algorithm == nullptr) throw std::runtime_error("SHA-256 ist in OpenSSL nicht verfügbar.");
    return algorithm;
}

bool is_line_break(char32_t c) {
    switch (c) {
        case U'\n':
        case U'\r':
        case U'\v':
        case U'\f':
        case U'\x1c':
        case U'\x1d':
        case U'\x1e':
        case U'\x85':
        case U'\u2028':
        case U'\u2029':
            return true;
        default:
            return false;
    }
}

std::vector<std::u32string> split_fields(std::u32string_view line) {
    std::vector<std::u32string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_unicode_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_unicode_space(line[i])) ++i;
        if (i > start) fields.emplace_back(line.substr(start, i - start));
    }
    return fields;
}

// The reason a stream operation just failed for, as far as the system told.
std::error_code last_stream_error() {
    const int code = errno;
    return code != 0 ? std::error_code(code, std::generic_category())
                     : std::make_error_code(std::errc::io_error);
}

bool ends_with_ci_exe(std::string_view name) {
    return name.size() >= 4 && equals_ci_ascii(name.substr(name.size() - 4), ".exe");
}

bool is_candidate(const MinerAdapter& adapter, const std::string& name) {
    if (adapter.platform == MinerPlatform::Windows && !ends_with_ci_exe(name)) return false;
    return std::any_of(adapter.executable_patterns.begin(), adapter.executable_patterns.end(),
                       [&](const std::string& pattern) { return matches_pattern(pattern, name); });
}

// Depth-first: a folder's files before its sub-folders, each in code-point order of their names.
void collect_candidates(const fs::path& folder, const fs::path& release_root,
                        const MinerAdapter& adapter, std::vector<fs::path>& out) {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_symlink(type_ec)) continue;
        if (it->is_directory(type_ec))
            folders.push_back(it->path());
        else if (it->is_regular_file(type_ec))
            files.push_back(it->path());
    }
    if (ec) {
        fail_on_file("Der entpackte Ordner „{}“ des Miner-Pakets konnte nicht gelesen werden",
                     folder.lexically_relative(release_root), ec);
    }
    const auto by_name = [](const fs::path& a, const fs::path& b) {
        return a.filename().u8string() < b.filename().u8string();
    };
    std::sort(files.begin(), files.end(), by_name);
    std::sort(folders.begin(), folders.end(), by_name);
    for (const auto& file : files)
        if (is_candidate(adapter, utf8_from_path(file.filename()))) out.push_back(file);
    for (const auto& sub : folders) collect_candidates(sub, release_root, adapter, out);
}

}  // namespace

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr) throw std::bad_alloc();
    if (EVP_DigestInit_ex2(state_->context, sha256_algorithm(), nullptr) != 1)
        throw std::runtime_error("SHA-256 konnte nicht gestartet werden.");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 konnte nicht berechnet werden.");
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1)
        throw std::runtime_error("SHA-256 konnte nicht berechnet werden.");
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

std::string random_hex_128() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw Error("Es konnten keine sicheren Zufallszahlen erzeugt werden.");
    std::string hex;
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

namespace {

bool hex_tail(std::string_view name, std::size_t digits) {
    if (name.size() < digits) return false;
    return std::all_of(name.end() - static_cast<std::ptrdiff_t>(digits), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_download_leftover(std::string_view name, const MinerAdapter& adapter) {
    // "." + asset + "." + 16 hex digits + ".tmp"
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 1 + 1 + 16 + suffix.size() || name.front() != '.' || !name.ends_with(suffix))
        return false;
    const std::string_view stem = name.substr(0, name.size() - suffix.size());
    if (!hex_tail(stem, 16) || stem[stem.size() - 17] != '.') return false;
    const std::string_view asset = stem.substr(1, stem.size() - 18);
    return !asset.empty() && matches_pattern(adapter.asset_pattern, asset);
}

bool is_release_leftover(std::string_view name) {
    for (const std::string_view marker :
         {std::string_view(".partial-"), std::string_view(".old-")}) {
        if (name.size() > marker.size() + 32 && hex_tail(name, 32) &&
            name.substr(name.size() - 32 - marker.size(), marker.size()) == marker)
            return true;
    }
    return false;
}

template <class Matches>
void remove_stale_entries(const fs::path& folder, Matches&& matches) {
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->is_symlink(entry_ec) || !matches(*it)) continue;
        const auto changed = fs::last_write_time(it->path(), entry_ec);
        if (entry_ec || now - changed <= STALE_TEMPORARY_AGE) continue;
        fs::remove_all(it->path(), entry_ec);
    }
}

}  // namespace

void sweep_provisioning_leftovers(const MinerAdapter& adapter, const fs::path& downloads,
                                  const fs::path& adapter_folder) {
    remove_stale_entries(downloads, [&](const fs::directory_entry& entry) {
        std::error_code ec;
        return entry.is_regular_file(ec) &&
               is_download_leftover(utf8_from_path(entry.path().filename()), adapter);
    });
    remove_stale_entries(adapter_folder, [&](const fs::directory_entry& entry) {
        std::error_code ec;
        return entry.is_directory(ec) &&
               is_release_leftover(utf8_from_path(entry.path().filename()));
    });
}

std::string sha256_of_file(const fs::path& path, std::stop_token stop,
                           const std::function<void(std::uint64_t)>& hashed) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail_on_file("Die Datei „{}“ konnte nicht gelesen werden", path, last_stream_error());
    Sha256 hash;
    std::vector<char> buffer(BLOCK_BYTES);
    std::uint64_t total = 0;
    while (in) {
        throw_if_stopped(stop);
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        hash.update(std::string_view(buffer.data(), n));
        total += n;
        if (hashed) hashed(total);
    }
    if (in.bad())
        fail_on_file("Die Datei „{}“ konnte nicht gelesen werden", path, last_stream_error());
    return hash.hex_digest();
}

std::string safe_release_tag(std::string_view tag) {
    std::string safe;
    for (const char32_t c : decode_utf8(tag)) {
        const bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
                          (c >= U'0' && c <= U'9') || c == U'.' || c == U'_' || c == U'-';
        safe.push_back(keep ? static_cast<char>(c) : '_');
    }
    // Windows also drops trailing dots, so "..." would name the adapter folder there as well.
    if (safe.find_first_not_of('.') == std::string::npos) return "release";
    return safe;
}

std::string manifest_sha256(std::string_view manifest, std::string_view asset_name) {
    const std::u32string text = decode_utf8(manifest);
    const std::u32string wanted = decode_utf8(asset_name);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_line_break(text[end])) ++end;
        const auto fields = split_fields(std::u32string_view(text).substr(start, end - start));
        if (fields.size() >= 2) {
            std::u32string_view last = fields.back();
            while (!last.empty() && last.front() == U'*') last.remove_prefix(1);
            if (last == wanted) return to_lower(encode_utf8(fields.front()));
        }
        start = end + 1;
    }
    return {};
}

fs::path choose_miner_executable(const MinerAdapter& adapter, const fs::path& folder) {
    std::vector<fs::path> candidates;
    collect_candidates(folder, folder, adapter, candidates);
    for (const auto& preferred : adapter.preferred_executables) {
        for (const auto& candidate : candidates) {
            if (casefold(utf8_from_path(candidate.filename())) == casefold(preferred))
                return candidate.lexically_relative(folder);
        }
    }
    if (candidates.size() == 1) return candidates.front().lexically_relative(folder);
    if (adapter.platform == MinerPlatform::Windows)
        throw Error(fmt::format("{}: Keine eindeutig unterstützte Miner-EXE gefunden.",
                                adapter.display_name));
    throw Error(fmt::format("{}: Kein eindeutig unterstütztes Miner-Programm gefunden.",
                            adapter.display_name));
}

void make_startable(const fs::path& executable, const fs::path& shown) {
    std::error_code ec;
    const fs::perms current = fs::status(executable, ec).permissions();
    if (!ec) {
        fs::perms add = fs::perms::owner_exec;
        if ((current & fs::perms::group_read) != fs::perms::none) add |= fs::perms::group_exec;
        if ((current & fs::perms::others_read) != fs::perms::none) add |= fs::perms::others_exec;
        fs::permissions(executable, add, fs::perm_options::add, ec);
    }
    if (ec)
        fail_on_file("Das Miner-Programm „{}“ konnte nicht ausführbar gemacht werden", shown, ec);
}

HttpRequest github_request(std::string url, double timeout_seconds, std::stop_token stop) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = {{"Accept", "application/vnd.github+json"},
                       {"User-Agent", provisioning_user_agent()},
                       {"X-GitHub-Api-Version", "2022-11-28"}};
    request.connect_timeout_seconds = timeout_seconds;
    request.read_timeout_seconds = timeout_seconds;
    request.total_timeout_seconds = timeout_seconds;
    request.stop = std::move(stop);
    return request;
}

std::string download_archive(const ReleaseInfo& release, const fs::path& file,
                             double timeout_seconds, ProgressThrottle& progress,
                             std::stop_token stop) {
    throw_if_stopped(stop);
    // `file` is a temporary name; the user knows the downloads folder.
    const auto fail_writing = [&] {
        fail_on_file("Im Download-Ordner „{}“ konnte das Miner-Paket nicht gespeichert werden",
                     file.parent_path(), last_stream_error());
    };
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) fail_writing();
    const std::optional<std::uint64_t> announced =
        release.asset_size > 0 ? std::optional(release.asset_size) : std::nullopt;
    Sha256 hash;
    std::string block;
    block.reserve(BLOCK_BYTES);
    std::uint64_t received = 0;
    const auto flush = [&] {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        if (!out) fail_writing();
        block.clear();
    };
    // Checks the stop token itself: a client that cannot stop a transfer still hands us blocks.
    const auto sink = [&](std::string_view bytes) {
        throw_if_stopped(stop);
        while (!bytes.empty()) {
            const std::size_t take = std::min(bytes.size(), BLOCK_BYTES - block.size());
            received += take;
            if (received > MAX_DOWNLOAD_BYTES)
                throw Error("Der Download überschreitet die zulässige Maximalgröße.");
            // Hashed while still in the cache; written to disk a whole block at a time.
            hash.update(bytes.substr(0, take));
            block.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (block.size() == BLOCK_BYTES) flush();
        }
        progress.report({ProgressPhase::Downloading, received, announced});
    };
    progress.report({ProgressPhase::Connecting, 0, std::nullopt});
    HttpRequest request = github_request(release.asset_url, timeout_seconds, stop);
    // A large archive may take long on a slow line; only a stall ends it.
    request.total_timeout_seconds = 0;
    // The sink refuses first; this is only a second line of defence.
    request.max_body_bytes = MAX_DOWNLOAD_BYTES + BLOCK_BYTES;
    http_get_stream(request, sink);
    throw_if_stopped(stop);
    if (!block.empty()) flush();
    out.close();
    if (!out) fail_writing();
    if (received != release.asset_size) {
        throw Error(fmt::format("Download unvollständig: erwartet {}, erhalten {} Bytes.",
                                release.asset_size, received));
    }
    return hash.hex_digest();
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

bool stays_below_prefix(std::string_view url, std::string_view prefix) {
    if (url.substr(0, prefix.size()) != prefix) return false;
    // Decoded until nothing changes, so "%252e" cannot slip through a second decoding.
    std::string rest(url.substr(prefix.size()));
    for (std::string decoded = percent_decoded(rest); decoded != rest;
         decoded = percent_decoded(rest))
        rest = std::move(decoded);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("/\\?#", start);
        if (end == std::string::npos) end = rest.size();
        const std::string_view segment = std::string_view(rest).substr(start, end - start);
        if (segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

bool move_release_into_place(const fs::path& partial, const fs::path& release_folder,
                             const std::function<bool()>& existing_is_intact) {
    const auto present = [](const fs::path& path) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path, ec));
    };
    std::error_code ec;
    // Each round either finishes or finds that another run changed the folder meanwhile.
    for (int round = 0; round < 16; ++round) {
        if (!present(release_folder)) {
            fs::rename(partial, release_folder, ec);
            if (!ec) return true;
            if (!present(release_folder)) break;
            continue;
        }
        if (existing_is_intact()) {
            fs::remove_all(partial, ec);
            return false;
        }
        // A broken installation of the same tag: out of the way in one step, removed after.
        const fs::path aside =
            release_folder.parent_path() /
            (utf8_from_path(release_folder.filename()) + ".old-" + random_hex_128());
        // Failing here usually means another run moved it first; the next round looks again.
        fs::rename(release_folder, aside, ec);
        if (ec) continue;
        fs::rename(partial, release_folder, ec);
        std::error_code ignored;
        fs::remove_all(aside, ignored);
        if (!ec) return true;
    }
    fail_on_file("Der Miner-Ordner „{}“ konnte nicht angelegt werden", release_folder,
                 ec ? ec : std::make_error_code(std::errc::file_exists));
}

std::string iso_utc_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = floor<microseconds>(when);
    const auto day = floor<days>(micros);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> time{micros - day};
    std::string text = fmt::format(
        "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(date.year()), unsigned(date.month()),
        unsigned(date.day()), time.hours().count(), time.minutes().count(), time.seconds().count());
    if (time.subseconds().count() != 0) text += fmt::format(".{:06}", time.subseconds().count());
    return text + "+00:00";
}

}  // namespace tarvelo
