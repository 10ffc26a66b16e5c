#pragma once

// Paths and UTF-8 text: every file name the program shows, stores or reads from outside is
// UTF-8, whatever the system's own encoding of paths is.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelo {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace tarvelo
