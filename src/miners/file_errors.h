#pragma once

// File-system failures of the miner installation as German sentences naming the user's file or
// folder, never the library's English text or a temporary name.

#include "common/atomic_file.h"
#include "platform/utf8_path.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvelo {

// Throws a FileError: `sentence` with "{}" standing for the path, followed by the system's
// reason in parentheses and a full stop. Example: "Der Ordner „{}“ konnte nicht angelegt werden".
[[noreturn]] inline void fail_on_file(std::string_view sentence, const std::filesystem::path& shown,
                                      std::error_code code) {
    std::string text = fmt::format(fmt::runtime(sentence), utf8_from_path(shown));
    const std::string reason = code.message();
    text += reason.empty() ? "." : " (" + reason + ").";
    throw FileError(std::move(text), shown, code);
}

// Creates a folder with its parents.
inline void create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) fail_on_file("Der Ordner „{}“ konnte nicht angelegt werden", folder, ec);
}

}  // namespace tarvelo
