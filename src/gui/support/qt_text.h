#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelo::gui {

// Text crosses into Qt here: library text is UTF-8, paths keep their native form (wide on
// Windows) until Qt takes them.
inline QString qstring(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline QString qstring(const std::string& utf8) { return QString::fromStdString(utf8); }

inline QString qstring(const std::filesystem::path& path) {
    return QString::fromStdWString(path.wstring());
}

}  // namespace tarvelo::gui
