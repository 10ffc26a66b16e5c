#include "reports/tabular_export.h"

#include "common/atomic_file.h"
#include "common/errors.h"
#include "common/json_text.h"
#include "common/text.h"
#include "platform/file_open.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <span>

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LINE_END = platform::NATIVE_LINE_END;

constexpr std::string_view SHEET_NAME = "Miner-Vergleich";
constexpr std::string_view ODS_MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";

std::vector<std::string> headings_of(const std::vector<Record>& records) {
    std::vector<std::string> headings;
    if (records.empty()) return headings;
    headings.reserve(records.front().size());
    for (const auto& [heading, text] : records.front()) headings.push_back(heading);
    return headings;
}

// The record's text under `heading`, empty when missing. Records from one table share their column
// order, so the entry at the heading's own position is tried first.
std::string_view cell(const Record& record, const std::string& heading, std::size_t position) {
    if (position < record.size() && record[position].first == heading)
        return record[position].second;
    for (const auto& [name, text] : record)
        if (name == heading) return text;
    return {};
}

// One row of cells per record, aligned to the first record's headings.
template <typename Fn>
void for_each_row(const std::vector<Record>& records, const std::vector<std::string>& headings,
                  Fn&& row_fn) {
    std::vector<std::string_view> row(headings.size());
    for (const auto& record : records) {
        for (std::size_t i = 0; i < headings.size(); ++i) row[i] = cell(record, headings[i], i);
        row_fn(row);
    }
}

std::string with_line_ends(std::string text, std::string_view line_end) {
    if (line_end == "\n") return text;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += line_end;
        else
            out.push_back(c);
    }
    return out;
}

// Removes trailing white space as Unicode defines it, code point by code point from the end.
void strip_trailing_space(std::string& text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const std::u32string last = decode_utf8(std::string_view(text).substr(start, end - start));
        if (last.size() != 1 || !is_unicode_space(last.front())) break;
        end = start;
    }
    text.resize(end);
}

// --- CSV ---

void append_csv_field(std::string& out, std::string_view field) {
    if (field.find_first_of(";\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out.push_back('"');
    for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

template <typename Fields>
void append_csv_line(std::string& out, const Fields& fields) {
    bool first = true;
    for (const auto& field : fields) {
        if (!first) out.push_back(';');
        first = false;
        append_csv_field(out, field);
    }
    out += "\r\n";
}

std::string csv_content(const std::vector<Record>& records) {
    const auto headings = headings_of(records);
    for (const auto& record : records) {
        for (const auto& [heading, text] : record) {
            bool known = false;
            for (const auto& h : headings) known = known || h == heading;
            if (!known)
                throw InvalidValueError("Die Spalte „" + heading +
                                        "“ fehlt in der ersten Zeile und kann nicht als CSV "
                                        "exportiert werden.");
        }
    }
    std::string out = "\xEF\xBB\xBF";
    append_csv_line(out, headings);
    for_each_row(records, headings, [&](const auto& row) { append_csv_line(out, row); });
    return out;
}

// --- JSON ---

std::string json_content(const std::vector<Record>& records) {
    if (records.empty()) return "[]\n";
    std::string out = "[\n";
    for (std::size_t r = 0; r < records.size(); ++r) {
        const Record& record = records[r];
        if (record.empty()) {
            out += "  {}";
        } else {
            out += "  {\n";
            for (std::size_t i = 0; i < record.size(); ++i) {
                out += "    ";
                out += json_quote(record[i].first);
                out += ": ";
                out += json_quote(record[i].second);
                out += i + 1 < record.size() ? ",\n" : "\n";
            }
            out += "  }";
        }
        out += r + 1 < records.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}

// --- XML ---

// XML 1.0 forbids the C0 controls other than TAB, LF and CR, and U+FFFE and U+FFFF; a reader
// refuses the whole file for one of them, so each becomes U+FFFD, as does broken UTF-8.
bool xml_forbidden(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

// Only control bytes and multi-byte sequences can be forbidden; plain ASCII text needs no copy.
bool may_hold_forbidden(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || (byte < 0x20 && c != '\t' && c != '\n' && c != '\r');
    });
}

std::string xml_safe(std::string_view text) {
    std::u32string characters = decode_utf8(text);
    for (char32_t& c : characters)
        if (xml_forbidden(c)) c = 0xFFFD;
    return encode_utf8(characters);
}

// One character and what stands in its place; each format escapes its own set.
struct Escape {
    char c;
    std::string_view with;
};

void append_escaped(std::string& out, std::string_view raw, std::span<const Escape> escapes) {
    std::string replaced;
    const std::string_view text = may_hold_forbidden(raw) ? (replaced = xml_safe(raw)) : raw;
    for (char c : text) {
        const auto it =
            std::find_if(escapes.begin(), escapes.end(), [c](const Escape& e) { return e.c == c; });
        if (it == escapes.end())
            out.push_back(c);
        else
            out += it->with;
    }
}

constexpr Escape XML_TEXT_ESCAPES[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}};
constexpr Escape XML_ATTRIBUTE_ESCAPES[] = {{'&', "&amp;"},  {'<', "&lt;"},   {'>', "&gt;"},
                                            {'"', "&quot;"}, {'\r', "&#13;"}, {'\n', "&#10;"},
                                            {'\t', "&#09;"}};
constexpr Escape SHEET_TEXT_ESCAPES[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#x27;"}};

void append_xml_text(std::string& out, std::string_view text) {
    append_escaped(out, text, XML_TEXT_ESCAPES);
}

void append_xml_attribute(std::string& out, std::string_view text) {
    append_escaped(out, text, XML_ATTRIBUTE_ESCAPES);
}

std::string xml_content(const std::vector<Record>& records) {
    std::string out = "<?xml version='1.0' encoding='utf-8'?>\n";
    if (records.empty()) return out + "<miner-vergleich />";
    out += "<miner-vergleich>\n";
    for (const auto& record : records) {
        if (record.empty()) {
            out += "  <zeile />\n";
            continue;
        }
        out += "  <zeile>\n";
        for (const auto& [heading, text] : record) {
            out += "    <feld name=\"";
            append_xml_attribute(out, heading);
            if (text.empty()) {
                out += "\" />\n";
            } else {
                out += "\">";
                append_xml_text(out, text);
                out += "</feld>\n";
            }
        }
        out += "  </zeile>\n";
    }
    out += "</miner-vergleich>";
    return out;
}

// --- Spreadsheets (ODS, Excel 2003 XML) ---

void append_sheet_text(std::string& out, std::string_view text) {
    append_escaped(out, text, SHEET_TEXT_ESCAPES);
}

// Heading row first, then one row per record; `open_cell`/`close_cell` wrap each cell's text.
std::string sheet_rows(const std::vector<Record>& records, std::string_view open_row,
                       std::string_view close_row, std::string_view open_cell,
                       std::string_view close_cell) {
    const auto headings = headings_of(records);
    std::string out;
    auto append_row = [&](const auto& cells) {
        out += open_row;
        for (const auto& text : cells) {
            out += open_cell;
            append_sheet_text(out, text);
            out += close_cell;
        }
        out += close_row;
    };
    append_row(headings);
    for_each_row(records, headings, append_row);
    return out;
}

std::string ods_content_xml(const std::vector<Record>& records) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content"
        " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " office:version=\"1.2\">"
        "<office:body><office:spreadsheet><table:table table:name=\"";
    out += SHEET_NAME;
    out += "\">";
    out += sheet_rows(records, "<table:table-row>", "</table:table-row>",
                      "<table:table-cell office:value-type=\"string\"><text:p>",
                      "</text:p></table:table-cell>");
    out += "</table:table></office:spreadsheet></office:body></office:document-content>";
    return out;
}

constexpr std::string_view ODS_MANIFEST =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
    " manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\""
    " manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

[[noreturn]] void throw_zip_error(const zip_error_t* error) {
    throw Error(std::string("Die ODS-Datei konnte nicht erstellt werden: ") +
                zip_error_strerror(const_cast<zip_error_t*>(error)) + ".");
}

// Builds the archive in memory: "mimetype" first and every entry stored, as ODF readers expect.
std::string ods_content(const std::vector<Record>& records,
                        std::chrono::system_clock::time_point written_at) {
    const std::string content_xml = ods_content_xml(records);
    const std::pair<std::string_view, std::string_view> entries[] = {
        {"mimetype", ODS_MIMETYPE},
        {"content.xml", content_xml},
        {"META-INF/manifest.xml", ODS_MANIFEST},
    };

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_error_t, decltype(&zip_error_fini)> error_guard(&error, &zip_error_fini);

    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) throw_zip_error(&error);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> buffer_guard(buffer,
                                                                           &zip_source_free);
    zip_source_keep(buffer);  // the archive releases its reference on close; we read it after

    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw_zip_error(&error);
    auto fail = [&]() {
        zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)),
                      zip_error_code_system(zip_get_error(archive)));
        zip_discard(archive);
        throw_zip_error(&error);
    };
    const std::time_t entry_time = std::chrono::system_clock::to_time_t(written_at);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (source == nullptr) fail();
        const zip_int64_t index = zip_file_add(archive, std::string(name).c_str(), source, 0);
        if (index < 0) {
            zip_source_free(source);
            fail();
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) < 0 ||
            zip_file_set_mtime(archive, i, entry_time, 0) < 0)
            fail();
    }
    if (zip_close(archive) < 0) fail();

    if (zip_source_open(buffer) < 0) throw_zip_error(zip_source_error(buffer));
    std::string bytes;
    if (zip_source_seek(buffer, 0, SEEK_END) == 0) {
        const zip_int64_t size = zip_source_tell(buffer);
        if (size > 0 && zip_source_seek(buffer, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            if (zip_source_read(buffer, bytes.data(), bytes.size()) != size) bytes.clear();
        }
    }
    zip_source_close(buffer);
    if (bytes.empty()) throw_zip_error(zip_source_error(buffer));
    return bytes;
}

std::string xls_content(const std::vector<Record>& records) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<?mso-application progid=\"Excel.Sheet\"?>"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
        " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
        "<Worksheet ss:Name=\"";
    out += SHEET_NAME;
    out += "\"><Table>";
    out +=
        sheet_rows(records, "<Row>", "</Row>", "<Cell><Data ss:Type=\"String\">", "</Data></Cell>");
    out += "</Table></Worksheet></Workbook>";
    return out;
}

}  // namespace

std::string records_as_tsv(const std::vector<Record>& records) {
    const auto headings = headings_of(records);
    std::string out;
    for (std::size_t i = 0; i < headings.size(); ++i) {
        if (i > 0) out.push_back('\t');
        out += headings[i];
    }
    for_each_row(records, headings, [&](const auto& row) {
        out.push_back('\n');
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out.push_back('\t');
            for (char c : row[i]) out.push_back(c == '\t' ? ' ' : c);
        }
    });
    strip_trailing_space(out);
    out.push_back('\n');
    return out;
}

std::string export_file_content(const std::vector<Record>& records, std::string_view kind,
                                std::chrono::system_clock::time_point written_at) {
    const std::string normalized = to_lower(kind);
    if (normalized == "csv") return csv_content(records);
    if (normalized == "txt") return with_line_ends(records_as_tsv(records), LINE_END);
    if (normalized == "json") return with_line_ends(json_content(records), LINE_END);
    if (normalized == "xml") return with_line_ends(xml_content(records), LINE_END);
    if (normalized == "ods") return ods_content(records, written_at);
    if (normalized == "xls") return xls_content(records);
    throw InvalidValueError("Unbekanntes Exportformat: " + std::string(kind));
}

void export_records(const fs::path& path, const std::vector<Record>& records, std::string_view kind,
                    std::chrono::system_clock::time_point written_at) {
    create_parent_folders(path);
    write_file_atomically(path, export_file_content(records, kind, written_at));
}

}  // namespace tarvelo
