#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelo {

// One table row as column heading → cell text, in column order. Headings are unique.
using Record = std::vector<std::pair<std::string, std::string>>;

// Tab-separated text for the clipboard: headings of the first record, then one line per record,
// TABs in cells replaced by a space, trailing white space of the whole text dropped, one final LF.
std::string records_as_tsv(const std::vector<Record>& records);

// The exact bytes of the export file of `kind` ("csv", "txt", "json", "xml", "ods", "xls", any
// letter case). Throws InvalidValueError for another kind, and for a CSV record with a heading the
// first record lacks. `written_at` dates the entries of the ODS archive. Characters XML cannot
// hold (C0 controls other than TAB, LF and CR, U+FFFE, U+FFFF, broken UTF-8) become U+FFFD in
// the XML, ODS and XLS files; the other formats keep them.
std::string export_file_content(
    const std::vector<Record>& records, std::string_view kind,
    std::chrono::system_clock::time_point written_at = std::chrono::system_clock::now());

// Writes the export file, creating missing parent folders. The file is written beside the target
// and renamed over it at the end, so a failure never leaves a partial file in place of an old one.
// File-system failures throw FileError naming `path`.
void export_records(
    const std::filesystem::path& path, const std::vector<Record>& records, std::string_view kind,
    std::chrono::system_clock::time_point written_at = std::chrono::system_clock::now());

}  // namespace tarvelo
