#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvelo::platform {

// Creates `path`, which must not exist yet, with `bytes` and flushes it to the disk before
// returning, so a rename that follows never exposes a file whose content is still in a cache.
// `permissions`, when given, are set before the first byte is written (POSIX; Windows keeps its
// defaults). Throws std::system_error with the system's error code and leaves no file behind.
void write_new_file_durably(const std::filesystem::path& path, std::string_view bytes,
                            std::optional<std::filesystem::perms> permissions = std::nullopt);

}  // namespace tarvelo::platform
