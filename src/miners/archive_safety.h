#pragma once

// The rules every miner archive is unpacked under, whatever its format.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// "Unsicherer Pfad im Miner-Paket: {name}"
[[noreturn]] void refuse_unsafe_entry(std::string_view name);

// The relative components an entry name stands for, "\" counting as a separator too; empty and
// "." components drop out. Refuses a leading "/", any ".." component, any ":" (drive letters,
// streams) and a name that leaves nothing.
std::vector<std::string> safe_entry_components(std::string_view name);

// Whether the entry is the installer's own record, compared as Windows would (without case,
// trailing dots and blanks): a copy shipped in an archive could claim a verified origin.
bool is_provenance_name(std::string_view name);

// `root` (resolved) joined with the components, refused with "Pfad verlässt das
// Zielverzeichnis: {name}" unless the resolved result lies below `root`.
std::filesystem::path entry_target(const std::filesystem::path& root,
                                   const std::vector<std::string>& components,
                                   std::string_view name);

// Creates the folder of an entry with its parents. Failures name the folder by its path inside
// the archive (`target` relative to `root`): the destination is a temporary folder.
void create_entry_folder(const std::filesystem::path& root, const std::filesystem::path& target);

// Reads an entry's data into `target` through a temporary sibling that only takes the target's
// name once complete, so a refused or broken entry leaves no file. `read` fills the buffer and
// returns the bytes read, 0 at the end; it throws on a broken entry. More data than
// `declared_size` is refused. `permissions`, when given, are set before the rename. Failures
// name the file by its path inside the archive, as above.
void write_entry_file(const std::filesystem::path& root, const std::filesystem::path& target,
                      std::string_view name, std::uint64_t declared_size,
                      const std::function<std::size_t(char* buffer, std::size_t size)>& read,
                      std::optional<std::filesystem::perms> permissions,
                      const std::stop_token& stop);

}  // namespace tarvelo
