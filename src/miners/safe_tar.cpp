#include "miners/safe_tar.h"

#include "common/errors.h"
#include "miners/archive_safety.h"
#include "miners/file_errors.h"
#include "platform/file_open.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

// Compressed bytes handed to the decompressor at a time. Between two hand-overs the unpacked
// stream grows by at most this times the format's best ratio, so the limits below act promptly.
constexpr std::size_t INPUT_BLOCK_BYTES = 16 << 10;
// Room for headers beyond the declared data: every entry has one of 512 bytes, and the format's
// extended headers add a few kilobytes at most.
constexpr std::uint64_t HEADER_ALLOWANCE_BYTES = 64ull << 20;
// Keeps the usual file modes (0755, 0644) and drops set-user-ID, set-group-ID, sticky and the
// write bits of group and others.
constexpr unsigned KEPT_MODE_BITS = 0755;
constexpr unsigned OWNER_READ_WRITE = 0600;

struct ReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Feeds the archive file to libarchive and ends the read when a stop is requested or the
// unpacked stream passes its bound: libarchive skips unwanted data inside its own calls, so
// this is the one place that sees every step of a hostile archive.
struct Source {
    std::FILE* file = nullptr;
    archive* reader = nullptr;
    std::uint64_t stream_limit = 0;
    std::stop_token stop;
    std::vector<char> buffer = std::vector<char>(INPUT_BLOCK_BYTES);
    bool stopped = false;
    bool too_large = false;
    int read_errno = 0;
};

la_ssize_t read_source(archive*, void* client, const void** block) {
    auto& source = *static_cast<Source*>(client);
    if (source.stop.stop_requested()) {
        source.stopped = true;
        return ARCHIVE_FATAL;
    }
    if (static_cast<std::uint64_t>(archive_filter_bytes(source.reader, 0)) > source.stream_limit) {
        source.too_large = true;
        return ARCHIVE_FATAL;
    }
    const std::size_t n = std::fread(source.buffer.data(), 1, source.buffer.size(), source.file);
    if (n == 0 && std::ferror(source.file)) {
        source.read_errno = errno != 0 ? errno : EIO;
        return ARCHIVE_FATAL;
    }
    *block = source.buffer.data();
    return static_cast<la_ssize_t>(n);
}

}  // namespace

void safe_extract_tar(const fs::path& archive_path, TarCompression compression,
                      const fs::path& destination, std::uint64_t max_extracted_bytes,
                      std::stop_token stop,
                      const std::function<void(std::uint64_t)>& entries_done) {
    const char* kind = compression == TarCompression::Gzip ? "tar.gz" : "tar.xz";
    const int filter =
        compression == TarCompression::Gzip ? ARCHIVE_FILTER_GZIP : ARCHIVE_FILTER_XZ;
    const auto too_large = [] {
        return Error("Das entpackte Miner-Paket überschreitet die Maximalgröße.");
    };

    std::unique_ptr<std::FILE, FileClose> file(platform::open_for_reading(archive_path));
    if (!file) {
        fail_on_file("Das Miner-Paket „{}“ konnte nicht gelesen werden", archive_path,
                     std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    }
    std::error_code ec;
    const fs::path root = fs::canonical(destination, ec);
    if (ec) fail_on_file("Der Ordner „{}“ ist nicht zugänglich", destination, ec);

    std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    if (!reader) throw std::bad_alloc();
    archive* a = reader.get();
    archive_read_support_format_tar(a);
    if (compression == TarCompression::Gzip)
        archive_read_support_filter_gzip(a);
    else
        archive_read_support_filter_xz(a);

    Source source;
    source.file = file.get();
    source.reader = a;
    source.stream_limit = max_extracted_bytes + HEADER_ALLOWANCE_BYTES;
    source.stop = stop;
    // Every failure of libarchive, also one our source caused, ends up here.
    const auto fail = [&]() {
        if (source.stopped) throw CancelledError();
        if (source.too_large) throw too_large();
        if (source.read_errno != 0) {
            fail_on_file("Das Miner-Paket „{}“ konnte nicht gelesen werden", archive_path,
                         std::error_code(source.read_errno, std::generic_category()));
        }
        const char* reason = archive_error_string(a);
        throw Error(
            reason ? fmt::format("Das Miner-Paket ist kein lesbares {}-Archiv ({}).", kind, reason)
                   : fmt::format("Das Miner-Paket ist kein lesbares {}-Archiv.", kind));
    };
    if (archive_read_open(a, &source, nullptr, read_source, nullptr) != ARCHIVE_OK) fail();

    std::uint64_t declared_total = 0;
    std::uint64_t entries = 0;
    for (;;) {
        if (stop.stop_requested()) throw CancelledError();
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        // A warning still gives a usable entry; a retry or anything worse does not.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) fail();
        // A small archive may have been read whole before the source could look.
        if (static_cast<std::uint64_t>(archive_filter_bytes(a, 0)) > source.stream_limit)
            throw too_large();
        // Without the expected compression libarchive would read a plain tar just as well.
        if (archive_filter_code(a, 0) != filter)
            throw Error(fmt::format("Das Miner-Paket ist kein lesbares {}-Archiv.", kind));
        if (++entries > MAX_TAR_ENTRIES)
            throw Error(
                fmt::format("Das Miner-Paket enthält mehr als {} Einträge.", MAX_TAR_ENTRIES));

        const char* raw_name = archive_entry_pathname(entry);
        if (raw_name == nullptr) fail();
        const std::string name = raw_name;
        const auto components = safe_entry_components(name);
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
            (type != AE_IFREG && type != AE_IFDIR))
            refuse_unsafe_entry(name);

        // Whatever an entry declares counts, also data that is only skipped.
        const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        const auto declared = static_cast<std::uint64_t>(size < 0 ? 0 : size);
        if (declared > max_extracted_bytes - declared_total) throw too_large();
        declared_total += declared;

        const fs::path target = entry_target(root, components, name);
        if (type == AE_IFDIR) {
            create_entry_folder(root, target);
        } else if (!is_provenance_name(components.back())) {
            const auto mode = (static_cast<unsigned>(archive_entry_perm(entry)) & KEPT_MODE_BITS) |
                              OWNER_READ_WRITE;
            const auto read = [&](char* buffer, std::size_t length) -> std::size_t {
                const la_ssize_t n = archive_read_data(a, buffer, length);
                if (n < 0) fail();
                return static_cast<std::size_t>(n);
            };
            write_entry_file(root, target, name, declared, read, static_cast<fs::perms>(mode),
                             stop);
        }
        if (entries_done) entries_done(entries);
    }
}

}  // namespace tarvelo
