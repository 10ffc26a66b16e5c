#pragma once

// Archives for tests, shaped like the miners' official releases: tar.gz and tar.xz written with
// libarchive (any entry kind, also the unsafe ones), and ZIP through zip_builder.

#include "miners/safe_tar.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::test {

struct ArchiveEntry {
    enum class Kind { File, Folder, SymbolicLink, HardLink, CharacterDevice, Fifo };

    ArchiveEntry(std::string entry_name, std::string entry_data = {},
                 std::uint32_t entry_mode = 0644)
        : name(std::move(entry_name)), data(std::move(entry_data)), mode(entry_mode) {}
    // A file with execute bits, as the miners' executables are packed.
    static ArchiveEntry program(std::string name, std::string data);
    static ArchiveEntry folder(std::string name);
    static ArchiveEntry symbolic_link(std::string name, std::string target);
    static ArchiveEntry hard_link(std::string name, std::string target);
    static ArchiveEntry character_device(std::string name);
    static ArchiveEntry fifo(std::string name);

    std::string name;    // stored as given, even when unsafe
    std::string data;    // a file's content; the target of a link
    std::uint32_t mode;  // permission bits, set-user-ID and set-group-ID included
    Kind kind = Kind::File;
};

// Writes a compressed tar (pax format) with the entries in this order; without a compression,
// a plain tar.
void write_tar(const std::filesystem::path& path, std::optional<TarCompression> compression,
               const std::vector<ArchiveEntry>& entries);

// The bytes of a release archive holding `entries`, in the format the asset name says: ".zip",
// ".tar.gz" or ".tar.xz". Anything else is a mistake of the test and throws std::logic_error.
std::string build_release_archive(std::string_view asset_name,
                                  const std::vector<ArchiveEntry>& entries);

}  // namespace tarvelo::test
