#pragma once

#include <filesystem>

namespace tarvelo::platform {

// Whether this build starts Windows programs (".exe" files) rather than POSIX ones.
#ifdef _WIN32
inline constexpr bool RUNS_WINDOWS_PROGRAMS = true;
#else
inline constexpr bool RUNS_WINDOWS_PROGRAMS = false;
#endif

// Whether `path` is a regular file this user may start. On POSIX that takes the execute
// permission for this user (links followed); on Windows every regular file counts, since the
// system starts programs by their name, not by a permission bit.
bool is_executable_file(const std::filesystem::path& path);

}  // namespace tarvelo::platform
