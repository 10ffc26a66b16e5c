#include "miners/release_archive.h"

#include "miners/zip_builder.h"
#include "support/temp_folder.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace tarvelo::test {

namespace fs = std::filesystem;

ArchiveEntry ArchiveEntry::program(std::string name, std::string data) {
    return ArchiveEntry(std::move(name), std::move(data), 0755);
}

ArchiveEntry ArchiveEntry::folder(std::string name) {
    ArchiveEntry entry(std::move(name), {}, 0755);
    entry.kind = Kind::Folder;
    return entry;
}

ArchiveEntry ArchiveEntry::symbolic_link(std::string name, std::string target) {
    ArchiveEntry entry(std::move(name), std::move(target), 0777);
    entry.kind = Kind::SymbolicLink;
    return entry;
}

ArchiveEntry ArchiveEntry::hard_link(std::string name, std::string target) {
    ArchiveEntry entry(std::move(name), std::move(target));
    entry.kind = Kind::HardLink;
    return entry;
}

ArchiveEntry ArchiveEntry::character_device(std::string name) {
    ArchiveEntry entry(std::move(name), {}, 0666);
    entry.kind = Kind::CharacterDevice;
    return entry;
}

ArchiveEntry ArchiveEntry::fifo(std::string name) {
    ArchiveEntry entry(std::move(name));
    entry.kind = Kind::Fifo;
    return entry;
}

void write_tar(const fs::path& path, std::optional<TarCompression> compression,
               const std::vector<ArchiveEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                   &archive_write_free);
    archive* a = writer.get();
    const auto check = [&](int status, const char* what) {
        if (status < ARCHIVE_WARN)
            throw std::runtime_error(std::string(what) + ": " + archive_error_string(a));
    };
    check(archive_write_set_format_pax_restricted(a), "format");
    if (compression) {
        check(*compression == TarCompression::Gzip ? archive_write_add_filter_gzip(a)
                                                   : archive_write_add_filter_xz(a),
              "filter");
    }
    check(archive_write_open_filename(a, path.c_str()), "open");
    for (const ArchiveEntry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            &archive_entry_free);
        archive_entry* h = entry.get();
        archive_entry_set_pathname(h, e.name.c_str());
        archive_entry_set_mtime(h, 1765800000, 0);
        switch (e.kind) {
            case ArchiveEntry::Kind::File:
                archive_entry_set_filetype(h, AE_IFREG);
                archive_entry_set_size(h, static_cast<la_int64_t>(e.data.size()));
                break;
            case ArchiveEntry::Kind::Folder:
                archive_entry_set_filetype(h, AE_IFDIR);
                break;
            case ArchiveEntry::Kind::SymbolicLink:
                archive_entry_set_filetype(h, AE_IFLNK);
                archive_entry_set_symlink(h, e.data.c_str());
                break;
            case ArchiveEntry::Kind::HardLink:
                archive_entry_set_filetype(h, AE_IFREG);
                archive_entry_set_hardlink(h, e.data.c_str());
                break;
            case ArchiveEntry::Kind::CharacterDevice:
                archive_entry_set_filetype(h, AE_IFCHR);
                archive_entry_set_rdevmajor(h, 1);
                archive_entry_set_rdevminor(h, 3);
                break;
            case ArchiveEntry::Kind::Fifo:
                archive_entry_set_filetype(h, AE_IFIFO);
                break;
        }
        archive_entry_set_perm(h, static_cast<__LA_MODE_T>(e.mode));
        check(archive_write_header(a, h), "header");
        if (e.kind == ArchiveEntry::Kind::File && !e.data.empty() &&
            archive_write_data(a, e.data.data(), e.data.size()) < 0)
            check(ARCHIVE_FATAL, "data");
    }
    check(archive_write_close(a), "close");
}

std::string build_release_archive(std::string_view asset_name,
                                  const std::vector<ArchiveEntry>& entries) {
    TempFolder dir;
    const fs::path path = dir.path() / "archive";
    const auto ends_with = [&](std::string_view suffix) { return asset_name.ends_with(suffix); };
    if (ends_with(".tar.gz")) {
        write_tar(path, TarCompression::Gzip, entries);
    } else if (ends_with(".tar.xz")) {
        write_tar(path, TarCompression::Xz, entries);
    } else if (ends_with(".zip")) {
        std::vector<ZipEntry> zip_entries;
        for (const ArchiveEntry& e : entries) {
            switch (e.kind) {
                case ArchiveEntry::Kind::File: {
                    ZipEntry entry(e.name, e.data);
                    entry.unix_mode = 0100000 | e.mode;
                    zip_entries.push_back(entry);
                    break;
                }
                case ArchiveEntry::Kind::Folder:
                    zip_entries.push_back(
                        ZipEntry::folder(e.name.ends_with('/') ? e.name : e.name + "/"));
                    break;
                case ArchiveEntry::Kind::SymbolicLink:
                    zip_entries.push_back(ZipEntry::link(e.name, e.data));
                    break;
                default:
                    throw std::logic_error("ZIP archives hold no such entry: " + e.name);
            }
        }
        write_zip(path, zip_entries);
    } else {
        throw std::logic_error("unknown archive kind: " + std::string(asset_name));
    }
    return read_text(path);
}

}  // namespace tarvelo::test
