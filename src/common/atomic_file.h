#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvelo {

// A file-system or operating-system failure on one of the user's files. what() is one German
// sentence naming that file (never a temporary one), with the system's reason in parentheses.
// It stays a filesystem_error, so code that handles those handles it too.
class FileError : public std::filesystem::filesystem_error {
  public:
    FileError(std::string sentence, const std::filesystem::path& path, std::error_code code);
    const char* what() const noexcept override;

  private:
    std::string sentence_;
};

// Writes `bytes` to a temporary file in the target's folder, flushes it to the disk and renames
// it over the target, so readers see either the old or the new content, never a half-written
// file. A symbolic link is written through to the file it names, and an existing file keeps its
// permission bits. Temporaries that an interrupted earlier write left beside the file are
// removed once they are older than STALE_TEMPORARY_AGE. Throws FileError naming `target`.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// A temporary whose last change is older than this belongs to no write still running.
inline constexpr std::chrono::minutes STALE_TEMPORARY_AGE{10};

// A unique temporary name beside `target` (same folder, so a rename stays on one file system):
// ".{file name}.{16 hex digits}.tmp".
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Creates the folder `file` is to be written to, with its parents; throws FileError naming
// `file`.
void create_parent_folders(const std::filesystem::path& file);

// Reads a whole file; throws FileError when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace tarvelo
