#include "miners/safe_zip.h"

#include "common/atomic_file.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/utf8_path.h"

#include <fmt/format.h>
#include <zip.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BLOCK_BYTES = 1 << 20;
// Written by the installer only; a copy shipped in an archive could claim a verified origin.
constexpr std::string_view PROVENANCE_NAME = "provenance.json";

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string open_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Compared as Windows would: without case and without trailing dots and blanks.
bool is_provenance_name(std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return casefold(std::string(name)) == PROVENANCE_NAME;
}

[[noreturn]] void refuse_unsafe(const std::string& name) {
    throw Error("Unsicherer Pfad im Miner-Paket: " + name);
}

bool is_symlink_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    return ((attributes >> 16) & 0xF000u) == 0xA000u;
}

// The relative components an entry name stands for; refuses every form that could leave the
// destination. Backslashes count as separators because the archives are made for Windows.
std::vector<std::string> safe_components(zip_t* archive, zip_uint64_t index,
                                         const std::string& name) {
    std::string normalised = name;
    for (char& c : normalised)
        if (c == '\\') c = '/';
    if (!normalised.empty() && normalised.front() == '/') refuse_unsafe(name);

    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= normalised.size()) {
        std::size_t end = normalised.find('/', start);
        if (end == std::string::npos) end = normalised.size();
        std::string part = normalised.substr(start, end - start);
        if (part == "..") refuse_unsafe(name);
        if (part.find(':') != std::string::npos) refuse_unsafe(name);
        if (!part.empty() && part != ".") components.push_back(std::move(part));
        start = end + 1;
    }
    if (components.empty() || is_symlink_entry(archive, index)) refuse_unsafe(name);
    return components;
}

// True when `target` lies in or below `root`, both resolved; names compare without case, as
// the Windows file system does.
bool stays_below(const fs::path& root, const fs::path& target) {
    auto t = target.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++t) {
        if (t == target.end()) return false;
        if (casefold(utf8_from_path(*r)) != casefold(utf8_from_path(*t))) return false;
    }
    return true;
}

void write_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t declared_size,
                 const std::string& name, const fs::path& target, const std::stop_token& stop) {
    fs::create_directories(target.parent_path());
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        throw Error(fmt::format("Der Eintrag {} im Miner-Paket konnte nicht entpackt werden: {}.",
                                name, zip_strerror(archive)));
    }
    const fs::path temp = temporary_sibling(target);
    try {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw fs::filesystem_error("Datei konnte nicht geschrieben werden", temp,
                                       std::make_error_code(std::errc::io_error));
        }
        std::vector<char> buffer(BLOCK_BYTES);
        zip_uint64_t written = 0;
        for (;;) {
            if (stop.stop_requested()) throw CancelledError();
            const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (n < 0) {
                throw Error(
                    fmt::format("Der Eintrag {} im Miner-Paket konnte nicht entpackt werden: {}.",
                                name, zip_file_strerror(entry.get())));
            }
            if (n == 0) break;
            written += static_cast<zip_uint64_t>(n);
            // Never write past what the directory declared, whatever the data stream holds.
            if (written > declared_size) {
                throw Error(
                    fmt::format("Der Eintrag {} im Miner-Paket ist größer als angegeben.", name));
            }
            out.write(buffer.data(), static_cast<std::streamsize>(n));
        }
        out.close();
        if (!out) {
            throw fs::filesystem_error("Datei konnte nicht geschrieben werden", temp,
                                       std::make_error_code(std::errc::io_error));
        }
        fs::rename(temp, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

}  // namespace

void safe_extract_zip(const fs::path& archive_path, const fs::path& destination,
                      std::uint64_t max_extracted_bytes, std::stop_token stop,
                      const std::function<void(std::uint64_t, std::uint64_t)>& entries_done) {
    int code = 0;
    // libzip takes file names as UTF-8 on every system.
    const std::string archive_name = utf8_from_path(archive_path);
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(archive_name.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    // The consistency check refuses repeated names only after the directory passed its other
    // checks; such an archive is read again without it, and the later entry wins on disk.
    if (!archive && code == ZIP_ER_EXISTS)
        archive.reset(zip_open(archive_name.c_str(), ZIP_RDONLY, &code));
    if (!archive) {
        throw Error(fmt::format("Das Miner-Paket ist kein lesbares ZIP-Archiv: {}.",
                                open_error_text(code)));
    }
    const fs::path root = fs::canonical(destination);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::uint64_t declared_total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        if (stop.stop_requested()) throw CancelledError();
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE)) {
            throw Error(fmt::format("Das Miner-Paket ist kein lesbares ZIP-Archiv: {}.",
                                    zip_strerror(archive.get())));
        }
        const std::string name = stat.name;
        const auto components = safe_components(archive.get(), index, name);

        if (stat.size > max_extracted_bytes - declared_total)
            throw Error("Das entpackte Miner-Paket überschreitet die Maximalgröße.");
        declared_total += stat.size;

        fs::path target = root;
        for (const auto& part : components) target /= path_from_utf8(part);
        if (!stays_below(root, fs::weakly_canonical(target)))
            throw Error("Pfad verlässt das Zielverzeichnis: " + name);

        const bool is_folder = name.back() == '/' || name.back() == '\\';
        if (is_folder)
            fs::create_directories(target);
        else if (!is_provenance_name(components.back()))
            write_entry(archive.get(), index, stat.size, name, target, stop);
        if (entries_done)
            entries_done(static_cast<std::uint64_t>(i) + 1, static_cast<std::uint64_t>(count));
    }
}

}  // namespace tarvelo
