#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelo::gui {

// Opens the window's log file for appending (INFO and above), one record per line:
// "YYYY-MM-DD HH:MM:SS,mmm | LEVEL | message" in local time, with the system's line ends.
// A later call replaces the file.
void configure_log_file(const std::filesystem::path& path);

void log_info(std::string_view message);
void log_warning(std::string_view message);
// The record followed by the failure's trace lines.
void log_error_with_trace(std::string_view message, std::string_view trace);

}  // namespace tarvelo::gui
