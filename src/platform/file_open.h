#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace tarvelo::platform {

// Opens an existing file for binary reading, whatever characters its name holds (Windows takes
// the wide name). nullptr with errno set when it cannot be opened; the caller closes the file.
std::FILE* open_for_reading(const std::filesystem::path& path);

// The line end text files of this system use.
#ifdef _WIN32
inline constexpr std::string_view NATIVE_LINE_END = "\r\n";
#else
inline constexpr std::string_view NATIVE_LINE_END = "\n";
#endif

}  // namespace tarvelo::platform
