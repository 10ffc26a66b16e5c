#pragma once

#include <filesystem>
#include <string_view>

namespace tarvelo {

// Writes a program state file: the text's line ends become the system's, missing folders are
// created and the file is replaced atomically, so a crash never leaves half a file behind.
// Throws FileError naming `path`.
void write_state_text(const std::filesystem::path& path, std::string_view text);

}  // namespace tarvelo
