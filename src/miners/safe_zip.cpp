#include "miners/safe_zip.h"

#include "common/errors.h"
#include "miners/archive_safety.h"
#include "miners/file_errors.h"
#include "platform/utf8_path.h"

#include <fmt/format.h>
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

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

bool is_symlink_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    return ((attributes >> 16) & 0xF000u) == 0xA000u;
}

void write_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t declared_size,
                 const std::string& name, const fs::path& root, const fs::path& target,
                 const std::stop_token& stop) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        throw Error(fmt::format("Der Eintrag {} im Miner-Paket konnte nicht entpackt werden: {}.",
                                name, zip_strerror(archive)));
    }
    // libzip checks the CRC when the data ends; the temporary file keeps a broken entry away.
    const auto read = [&](char* buffer, std::size_t size) -> std::size_t {
        const zip_int64_t n = zip_fread(entry.get(), buffer, size);
        if (n < 0) {
            throw Error(
                fmt::format("Der Eintrag {} im Miner-Paket konnte nicht entpackt werden: {}.", name,
                            zip_file_strerror(entry.get())));
        }
        return static_cast<std::size_t>(n);
    };
    write_entry_file(root, target, name, declared_size, read, std::nullopt, stop);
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
    std::error_code ec;
    const fs::path root = fs::canonical(destination, ec);
    if (ec) fail_on_file("Der Ordner „{}“ ist nicht zugänglich", destination, ec);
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
        const auto components = safe_entry_components(name);
        if (is_symlink_entry(archive.get(), index)) refuse_unsafe_entry(name);

        if (stat.size > max_extracted_bytes - declared_total)
            throw Error("Das entpackte Miner-Paket überschreitet die Maximalgröße.");
        declared_total += stat.size;

        const fs::path target = entry_target(root, components, name);
        const bool is_folder = name.back() == '/' || name.back() == '\\';
        if (is_folder)
            create_entry_folder(root, target);
        else if (!is_provenance_name(components.back()))
            write_entry(archive.get(), index, stat.size, name, root, target, stop);
        if (entries_done)
            entries_done(static_cast<std::uint64_t>(i) + 1, static_cast<std::uint64_t>(count));
    }
}

}  // namespace tarvelo
