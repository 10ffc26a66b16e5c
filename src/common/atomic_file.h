#pragma once

#include <filesystem>
#include <string_view>

namespace tarvelo {

// Writes `bytes` to a temporary file in the target's folder and renames it over the target, so
// readers see either the old or the new content, never a half-written file. Throws
// std::filesystem::filesystem_error on failure and leaves no temporary file behind.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// A unique temporary name beside `target` (same folder, so a rename stays on one file system).
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Reads a whole file; throws std::filesystem::filesystem_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace tarvelo
