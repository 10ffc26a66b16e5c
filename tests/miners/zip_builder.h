#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::test {

struct ZipEntry {
    ZipEntry(std::string entry_name, std::string entry_data = {})
        : name(std::move(entry_name)), data(std::move(entry_data)) {}
    static ZipEntry folder(std::string name);
    // Marked as a Unix symbolic link pointing at `target`.
    static ZipEntry link(std::string name, std::string target);
    // Without compression, so the data appears verbatim in the archive.
    static ZipEntry uncompressed(std::string name, std::string data);

    std::string name;  // stored as given, even when unsafe
    std::string data;
    bool directory = false;
    std::optional<std::uint32_t> unix_mode;
    bool stored = false;
};

// Writes a ZIP archive with the entries in this order.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Rewrites every occurrence of `from` in the archive's bytes with `to` (same length): a way to
// give two entries the same name, which the ZIP writer refuses.
void patch_zip(const std::filesystem::path& path, const std::string& from, const std::string& to);

// Sets the declared unpacked size of every entry, in the local and the central headers alike.
void declare_unpacked_size(const std::filesystem::path& path, std::uint32_t size);

}  // namespace tarvelo::test
