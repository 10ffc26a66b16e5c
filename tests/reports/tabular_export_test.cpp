#include "reports/tabular_export.h"

#include "common/atomic_file.h"
#include "common/errors.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

std::string platform_lines(std::string text) {
#ifdef _WIN32
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
#else
    return text;
#endif
}

// Two rows as the comparison table hands them over: German numbers, umlauts, € and the
// characters each format must quote or escape.
const std::vector<Record> SMALL = {
    {{"Coin", "Monero"}, {"Kurs €", "123,45"}, {"Erster Block Ø", "1,2 Jahre"}, {"Info", "Öffnen"}},
    {{"Coin", "Bit\"coin"}, {"Kurs €", ""}, {"Erster Block Ø", "a;b <&'>"}, {"Info", "x\ty"}},
};

// Cells that tend to break writers; used for reading files back with independent readers.
const std::vector<Record> AWKWARD = {
    {{"Coin", "Dogecoin"}, {"Kurs €", "0,071234"}, {"Notiz", "Zeile 1\nZeile 2"}},
    {{"Coin", " führend"}, {"Kurs €", ""}, {"Notiz", "Tab\there; \"zitiert\" <&> 'x' ß€"}},
};

Rows rows_of(const std::vector<Record>& records) {
    Rows rows;
    rows.emplace_back();
    for (const auto& [heading, text] : records.front()) rows.back().push_back(heading);
    for (const auto& record : records) {
        rows.emplace_back();
        for (const auto& [heading, text] : record) rows.back().push_back(text);
    }
    return rows;
}

TEST(TabularExport, ClipboardTextReplacesTabsAndDropsTrailingSpace) {
    EXPECT_EQ(records_as_tsv(SMALL),
              "Coin\tKurs €\tErster Block Ø\tInfo\n"
              "Monero\t123,45\t1,2 Jahre\tÖffnen\n"
              "Bit\"coin\t\ta;b <&'>\tx y\n");
    // Empty last cells and Unicode white space (no-break space) at the very end go away.
    EXPECT_EQ(records_as_tsv({{{"A", "1"}, {"B", "2"}}, {{"A", "3\xC2\xA0"}, {"B", ""}}}),
              "A\tB\n1\t2\n3\n");
    EXPECT_EQ(records_as_tsv({}), "\n");
    // A record missing a heading gives an empty cell; its extra entries are ignored.
    EXPECT_EQ(records_as_tsv({{{"A", "1"}, {"B", "2"}}, {{"B", "x"}, {"C", "y"}}}),
              "A\tB\n1\t2\n\tx\n");
}

struct ExactCase {
    std::string kind;
    std::string expected;
};

TEST(TabularExport, FilesHaveExactBytesPerKind) {
    const ExactCase cases[] = {
        {"csv",
         "\xEF\xBB\xBF"
         "Coin;Kurs €;Erster Block Ø;Info\r\n"
         "Monero;123,45;1,2 Jahre;Öffnen\r\n"
         "\"Bit\"\"coin\";;\"a;b <&'>\";x\ty\r\n"},
        {"txt", platform_lines("Coin\tKurs €\tErster Block Ø\tInfo\n"
                               "Monero\t123,45\t1,2 Jahre\tÖffnen\n"
                               "Bit\"coin\t\ta;b <&'>\tx y\n")},
        {"json", platform_lines(R"([
  {
    "Coin": "Monero",
    "Kurs €": "123,45",
    "Erster Block Ø": "1,2 Jahre",
    "Info": "Öffnen"
  },
  {
    "Coin": "Bit\"coin",
    "Kurs €": "",
    "Erster Block Ø": "a;b <&'>",
    "Info": "x\ty"
  }
]
)")},
        {"xml", platform_lines(R"(<?xml version='1.0' encoding='utf-8'?>
<miner-vergleich>
  <zeile>
    <feld name="Coin">Monero</feld>
    <feld name="Kurs €">123,45</feld>
    <feld name="Erster Block Ø">1,2 Jahre</feld>
    <feld name="Info">Öffnen</feld>
  </zeile>
  <zeile>
    <feld name="Coin">Bit"coin</feld>
    <feld name="Kurs €" />
    <feld name="Erster Block Ø">a;b &lt;&amp;'&gt;</feld>
    <feld name="Info">x	y</feld>
  </zeile>
</miner-vergleich>)")},
        {"xls",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?mso-application progid=\"Excel.Sheet\"?>"
         "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
         "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
         "<Worksheet ss:Name=\"Miner-Vergleich\"><Table>"
         "<Row><Cell><Data ss:Type=\"String\">Coin</Data></Cell>"
         "<Cell><Data ss:Type=\"String\">Kurs €</Data></Cell>"
         "<Cell><Data ss:Type=\"String\">Erster Block Ø</Data></Cell>"
         "<Cell><Data ss:Type=\"String\">Info</Data></Cell></Row>"
         "<Row><Cell><Data ss:Type=\"String\">Monero</Data></Cell>"
         "<Cell><Data ss:Type=\"String\">123,45</Data></Cell>"
         "<Cell><Data ss:Type=\"String\">1,2 Jahre</Data></Cell>"
         "<Cell><Data ss:Type=\"String\">Öffnen</Data></Cell></Row>"
         "<Row><Cell><Data ss:Type=\"String\">Bit&quot;coin</Data></Cell>"
         "<Cell><Data ss:Type=\"String\"></Data></Cell>"
         "<Cell><Data ss:Type=\"String\">a;b &lt;&amp;&#x27;&gt;</Data></Cell>"
         "<Cell><Data ss:Type=\"String\">x\ty</Data></Cell></Row>"
         "</Table></Worksheet></Workbook>"},
    };
    test::TempFolder temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path target = temp.path() / ("out." + c.kind);
        export_records(target, SMALL, c.kind);
        EXPECT_EQ(read_file(target), c.expected);
    }
}

TEST(TabularExport, EmptyRecordListPerKind) {
    const ExactCase cases[] = {
        {"csv", "\xEF\xBB\xBF\r\n"},
        {"txt", platform_lines("\n")},
        {"json", platform_lines("[]\n")},
        {"xml", platform_lines("<?xml version='1.0' encoding='utf-8'?>\n<miner-vergleich />")},
        {"xls",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?mso-application progid=\"Excel.Sheet\"?>"
         "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
         "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
         "<Worksheet ss:Name=\"Miner-Vergleich\"><Table><Row></Row></Table></Worksheet>"
         "</Workbook>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(export_file_content({}, c.kind), c.expected);
    }
}

TEST(TabularExport, CsvQuotesOnlyWhatNeedsIt) {
    const std::vector<Record> records = {
        {{"A", " leer "}, {"B", "zwei\r\nZeilen"}},
        {{"A", ""}, {"B", "\"\""}},
    };
    EXPECT_EQ(export_file_content(records, "CSV"),
              "\xEF\xBB\xBF"
              "A;B\r\n"
              " leer ;\"zwei\r\nZeilen\"\r\n"
              ";\"\"\"\"\"\"\r\n");
    // A lone CR or LF is a line end to CSV readers as well.
    EXPECT_EQ(export_file_content({{{"A", "a\rb"}, {"B", "c\nd"}}}, "csv"),
              "\xEF\xBB\xBF"
              "A;B\r\n\"a\rb\";\"c\nd\"\r\n");
    // A lone empty field stays bare, so that row is an empty line.
    EXPECT_EQ(export_file_content({{{"A", "x"}}, {{"A", ""}}}, "csv"),
              "\xEF\xBB\xBF"
              "A\r\nx\r\n\r\n");
}

TEST(TabularExport, XmlEscapesAttributesAndWritesEmptyElements) {
    const std::vector<Record> records = {{{"a\"<&>\r\n\tb", "x"}, {"leer", ""}}, {}};
    EXPECT_EQ(export_file_content(records, "xml"),
              platform_lines("<?xml version='1.0' encoding='utf-8'?>\n"
                             "<miner-vergleich>\n"
                             "  <zeile>\n"
                             "    <feld name=\"a&quot;&lt;&amp;&gt;&#13;&#10;&#09;b\">x</feld>\n"
                             "    <feld name=\"leer\" />\n"
                             "  </zeile>\n"
                             "  <zeile />\n"
                             "</miner-vergleich>"));
}

TEST(TabularExport, UnknownKindFailsAfterCreatingFolders) {
    test::TempFolder temp;
    const fs::path target = temp.path() / "neu" / "tief" / "bericht.pdf";
    try {
        export_records(target, SMALL, "pdf");
        FAIL() << "pdf must be rejected";
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "Unbekanntes Exportformat: pdf");
    }
    EXPECT_TRUE(fs::is_directory(target.parent_path()));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_THROW(export_file_content(SMALL, " csv"), InvalidValueError);
    EXPECT_THROW(export_file_content(SMALL, ""), InvalidValueError);
}

TEST(TabularExport, KindDecidesFormatNotExtension) {
    test::TempFolder temp;
    const fs::path target = temp.path() / "bericht.csv";
    export_records(target, SMALL, "JSON");
    EXPECT_EQ(read_file(target).front(), '[');
}

TEST(TabularExport, FailedExportKeepsEarlierFile) {
    test::TempFolder temp;
    const fs::path target = temp.path() / "bericht.csv";
    export_records(target, SMALL, "csv");
    const std::string before = read_file(target);

    // The second record carries a heading the first lacks: CSV cannot hold it.
    const std::vector<Record> mismatched = {{{"A", "1"}}, {{"A", "2"}, {"Fremd", "3"}}};
    try {
        export_records(target, mismatched, "csv");
        FAIL() << "a foreign heading must be rejected";
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(),
                     "Die Spalte „Fremd“ fehlt in der ersten Zeile und kann nicht als CSV "
                     "exportiert werden.");
    }
    EXPECT_EQ(read_file(target), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);

    // A folder in place of the file fails with the file system's error and leaves no leftovers.
    const fs::path folder = temp.path() / "ordner.xml";
    fs::create_directories(folder / "inhalt");
    EXPECT_THROW(export_records(folder, SMALL, "xml"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(folder / "inhalt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

// --- Independent readers ---

struct Archive {
    zip_t* zip = nullptr;
    explicit Archive(const fs::path& path) {
        int error = 0;
        zip = zip_open(path.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    }
    ~Archive() {
        if (zip) zip_discard(zip);
    }
    std::string read(zip_uint64_t index) const {
        zip_stat_t st;
        zip_stat_index(zip, index, 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* file = zip_fopen_index(zip, index, 0);
        const auto n = zip_fread(file, bytes.data(), bytes.size());
        zip_fclose(file);
        EXPECT_EQ(n, static_cast<zip_int64_t>(st.size));
        return bytes;
    }
};

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

XmlDoc parse_xml(const std::string& bytes) {
    return XmlDoc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET),
                  &xmlFreeDoc);
}

std::string node_text(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

std::vector<xmlNode*> children(xmlNode* parent, std::string_view name) {
    std::vector<xmlNode*> out;
    for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && reinterpret_cast<const char*>(n->name) == name)
            out.push_back(n);
    return out;
}

xmlNode* only_child(xmlNode* parent, std::string_view name) {
    const auto found = children(parent, name);
    EXPECT_EQ(found.size(), 1u) << name;
    return found.empty() ? nullptr : found.front();
}

TEST(TabularExport, OdsIsAStoredZipWithMimetypeFirst) {
    test::TempFolder temp;
    const fs::path target = temp.path() / "bericht.ods";
    // DOS times hold local time at two-second steps, so an even second comes back unchanged.
    const std::time_t written_at = 1'700'000'000;
    export_records(target, SMALL, "ods", std::chrono::system_clock::from_time_t(written_at));

    // ODF readers sniff the type from fixed offsets: "mimetype" named at 30, its text at 38.
    const std::string bytes = read_file(target);
    ASSERT_GT(bytes.size(), 84u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(bytes.substr(30, 8), "mimetype");
    EXPECT_EQ(bytes.substr(38, 46), "application/vnd.oasis.opendocument.spreadsheet");

    Archive archive(target);
    ASSERT_NE(archive.zip, nullptr);
    ASSERT_EQ(zip_get_num_entries(archive.zip, 0), 3);
    const char* names[] = {"mimetype", "content.xml", "META-INF/manifest.xml"};
    for (zip_uint64_t i = 0; i < 3; ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(archive.zip, i, 0, &st), 0);
        EXPECT_STREQ(st.name, names[i]);
        EXPECT_EQ(st.comp_method, ZIP_CM_STORE) << names[i];
        EXPECT_EQ(st.mtime, written_at) << names[i];
    }
    EXPECT_EQ(
        archive.read(1),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "office:version=\"1.2\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"Miner-Vergleich\">"
        "<table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p>Coin</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Kurs €</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Erster Block "
        "Ø</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Info</text:p></table:table-cell>"
        "</table:table-row><table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p>Monero</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>123,45</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>1,2 "
        "Jahre</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Öffnen</text:p></table:table-cell>"
        "</table:table-row><table:table-row>"
        "<table:table-cell "
        "office:value-type=\"string\"><text:p>Bit&quot;coin</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p></text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>a;b "
        "&lt;&amp;&#x27;&gt;</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>x\ty</text:p></table:table-cell>"
        "</table:table-row></table:table></office:spreadsheet></office:body>"
        "</office:document-content>");
    EXPECT_EQ(archive.read(2),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
              "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
              "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
              "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
              "<manifest:file-entry manifest:full-path=\"content.xml\" "
              "manifest:media-type=\"text/xml\"/></manifest:manifest>");
}

Rows sheet_cells(xmlNode* table, std::string_view row_name, std::string_view cell_name) {
    Rows rows;
    for (xmlNode* row : children(table, row_name)) {
        rows.emplace_back();
        for (xmlNode* cell : children(row, cell_name)) rows.back().push_back(node_text(cell));
    }
    return rows;
}

TEST(TabularExport, OdsAndXlsReadBackWithXmlParser) {
    test::TempFolder temp;
    export_records(temp.path() / "a.ods", AWKWARD, "ods");
    export_records(temp.path() / "a.xls", AWKWARD, "xls");

    Archive archive(temp.path() / "a.ods");
    ASSERT_NE(archive.zip, nullptr);
    const auto content = parse_xml(archive.read(1));
    ASSERT_NE(content, nullptr);
    xmlNode* ods_table = only_child(
        only_child(only_child(xmlDocGetRootElement(content.get()), "body"), "spreadsheet"),
        "table");
    EXPECT_EQ(attribute(ods_table, "name"), "Miner-Vergleich");
    EXPECT_EQ(sheet_cells(ods_table, "table-row", "table-cell"), rows_of(AWKWARD));
    ASSERT_NE(parse_xml(archive.read(2)), nullptr);

    const auto xls = parse_xml(read_file(temp.path() / "a.xls"));
    ASSERT_NE(xls, nullptr);
    xmlNode* sheet = only_child(xmlDocGetRootElement(xls.get()), "Worksheet");
    EXPECT_EQ(attribute(sheet, "Name"), "Miner-Vergleich");
    EXPECT_EQ(sheet_cells(only_child(sheet, "Table"), "Row", "Cell"), rows_of(AWKWARD));
}

TEST(TabularExport, XmlAndJsonReadBack) {
    test::TempFolder temp;
    export_records(temp.path() / "a.xml", AWKWARD, "xml");
    export_records(temp.path() / "a.json", AWKWARD, "json");

    const auto doc = parse_xml(read_file(temp.path() / "a.xml"));
    ASSERT_NE(doc, nullptr);
    std::vector<Record> from_xml;
    for (xmlNode* row : children(xmlDocGetRootElement(doc.get()), "zeile")) {
        from_xml.emplace_back();
        for (xmlNode* field : children(row, "feld"))
            from_xml.back().emplace_back(attribute(field, "name"), node_text(field));
    }
    EXPECT_EQ(from_xml, AWKWARD);

    const auto json = nlohmann::ordered_json::parse(read_file(temp.path() / "a.json"));
    std::vector<Record> from_json;
    for (const auto& object : json) {
        from_json.emplace_back();
        for (const auto& [key, value] : object.items())
            from_json.back().emplace_back(key, value.get<std::string>());
    }
    EXPECT_EQ(from_json, AWKWARD);
}

// Characters XML 1.0 cannot hold and a broken byte, in a heading and in cells; the last cell keeps
// TAB, LF and CR, and DEL is allowed.
const std::vector<Record> FORBIDDEN = {
    {{"Kopf\x02", "a\x01q\x1F"},
     {"Notiz", "x\xEF\xBF\xBEy\xEF\xBF\xBFz\x7F\xFF"},
     {"Rand", "\t\n\r\x0B"}},
};
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
const std::vector<Record> FORBIDDEN_REPLACED = {
    {{"Kopf" + std::string(REPLACEMENT),
      "a" + std::string(REPLACEMENT) + "q" + std::string(REPLACEMENT)},
     {"Notiz", "x" + std::string(REPLACEMENT) + "y" + std::string(REPLACEMENT) + "z\x7F" +
                   std::string(REPLACEMENT)},
     {"Rand", "\t\n\r" + std::string(REPLACEMENT)}},
};

TEST(TabularExport, CharactersXmlForbidsBecomeReplacementCharacters) {
    const auto strict = [](const std::string& bytes) { return parse_xml(bytes); };

    const auto xml = strict(export_file_content(FORBIDDEN, "xml"));
    ASSERT_NE(xml, nullptr);
    std::vector<Record> from_xml;
    for (xmlNode* row : children(xmlDocGetRootElement(xml.get()), "zeile")) {
        from_xml.emplace_back();
        for (xmlNode* field : children(row, "feld"))
            from_xml.back().emplace_back(attribute(field, "name"), node_text(field));
    }
    // A parser reads a literal CR in text as LF; the attribute keeps it through its escape.
    Record expected = FORBIDDEN_REPLACED.front();
    expected[2].second = "\t\n\n" + std::string(REPLACEMENT);
    EXPECT_EQ(from_xml, std::vector<Record>{expected});

    const auto xls = strict(export_file_content(FORBIDDEN, "xls"));
    ASSERT_NE(xls, nullptr);
    xmlNode* sheet = only_child(xmlDocGetRootElement(xls.get()), "Worksheet");
    Rows expected_rows = rows_of(FORBIDDEN_REPLACED);
    expected_rows[1][2] = "\t\n\n" + std::string(REPLACEMENT);
    EXPECT_EQ(sheet_cells(only_child(sheet, "Table"), "Row", "Cell"), expected_rows);

    test::TempFolder temp;
    export_records(temp.path() / "a.ods", FORBIDDEN, "ods");
    Archive archive(temp.path() / "a.ods");
    ASSERT_NE(archive.zip, nullptr);
    const auto content = strict(archive.read(1));
    ASSERT_NE(content, nullptr);
    xmlNode* table = only_child(
        only_child(only_child(xmlDocGetRootElement(content.get()), "body"), "spreadsheet"),
        "table");
    EXPECT_EQ(sheet_cells(table, "table-row", "table-cell"), expected_rows);

    // The text formats keep every character as it was.
    EXPECT_NE(export_file_content(FORBIDDEN, "csv").find("a\x01q\x1F"), std::string::npos);
    EXPECT_NE(export_file_content(FORBIDDEN, "txt").find("Kopf\x02"), std::string::npos);
    EXPECT_NE(export_file_content(FORBIDDEN, "json").find("a\\u0001q\\u001f"), std::string::npos);
}

#ifndef _WIN32
// A second name for the old file sees the old content only when the export replaced the file
// instead of writing into it.
TEST(TabularExport, ExportReplacesTheFileInsteadOfWritingIntoIt) {
    test::TempFolder temp;
    const fs::path target = temp.path() / "bericht.csv";
    export_records(target, SMALL, "csv");
    const std::string before = read_file(target);
    fs::create_hard_link(target, temp.path() / "alt.csv");
    export_records(target, AWKWARD, "csv");
    EXPECT_EQ(read_file(temp.path() / "alt.csv"), before);
    EXPECT_EQ(read_file(target), export_file_content(AWKWARD, "csv"));
}
#endif

std::optional<fs::path> find_on_path(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / program;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

// Reads a CSV file with Python's csv module and hands the rows back as JSON.
Rows read_csv_with_python(const fs::path& python, const fs::path& file, char delimiter) {
    const std::string script =
        "import csv, json, sys\n"
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n";
    const auto result =
        test::run_program(python, {"-c", script, file.string(), std::string(1, delimiter)});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return nlohmann::json::parse(result.out).get<Rows>();
}

TEST(TabularExport, CsvReadsBackWithPythonCsv) {
    const auto python = find_on_path("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed; CSV cross-check skipped.";
    test::TempFolder temp;
    const fs::path target = temp.path() / "a.csv";
    export_records(target, AWKWARD, "csv");
    EXPECT_EQ(read_csv_with_python(*python, target, ';'), rows_of(AWKWARD));
}

// LibreOffice converts each file to CSV; it exits with 0 even when it could not read the file, so
// the converted file must exist and hold the cells.
TEST(TabularExport, SpreadsheetProgramOpensEveryTableKind) {
    const auto soffice = find_on_path("soffice");
    const auto python = find_on_path("python3");
    if (!soffice || !python) {
        // The test script installs both and asks for the check, so it cannot pass unseen there.
        if (std::getenv("TARVELO_REQUIRE_SPREADSHEET_CHECK") != nullptr)
            FAIL() << "soffice (LibreOffice) or python3 is missing.";
        GTEST_SKIP() << "soffice (LibreOffice) or python3 is missing; cross-check skipped.";
    }

    // LibreOffice keeps cell text apart from white-space runs, which ODF collapses; so the
    // cross-check uses plain cells, and controls only where XML cannot hold them.
    const std::vector<Record> plain = {
        {{"Coin", "Monero"}, {"Kurs €", "123,45"}, {"Erster Block Ø", "1,2 Jahre"}},
        {{"Coin", "\"Ö\" & <x>"}, {"Kurs €", ""}, {"Erster Block Ø", "a;b 'c'"}},
    };
    std::vector<Record> with_controls = plain;
    with_controls[1][2].second = "a\x01q\xEF\xBF\xBFz";
    Rows replaced = rows_of(with_controls);
    replaced[2][2] = "a" + std::string(REPLACEMENT) + "q" + std::string(REPLACEMENT) + "z";

    struct Case {
        const char* kind;
        std::string import_filter;  // empty: LibreOffice recognises the file itself
        const std::vector<Record>& records;
        Rows expected;
    };
    const Case cases[] = {
        {"ods", "", with_controls, replaced},
        {"xls", "", with_controls, replaced},
        {"csv", "Text - txt - csv (StarCalc):59,34,76,1", plain, rows_of(plain)},
        {"txt", "Text - txt - csv (StarCalc):9,34,76,1", plain, rows_of(plain)},
    };
    test::TempFolder temp;
    const fs::path profile = temp.path() / "profil";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path source = temp.path() / (std::string("tabelle.") + c.kind);
        export_records(source, c.records, c.kind);
        const fs::path outdir = temp.path() / (std::string("csv-") + c.kind);
        std::vector<std::string> args{"-env:UserInstallation=file://" + profile.string(),
                                      "--headless"};
        if (!c.import_filter.empty()) args.push_back("--infilter=" + c.import_filter);
        for (const char* arg :
             {"--convert-to", "csv:Text - txt - csv (StarCalc):59,34,76,1", "--outdir"})
            args.emplace_back(arg);
        args.push_back(outdir.string());
        args.push_back(source.string());
        const auto result = test::run_program(*soffice, args);
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        ASSERT_TRUE(fs::is_regular_file(outdir / "tabelle.csv")) << result.out << result.err;
        EXPECT_EQ(read_csv_with_python(*python, outdir / "tabelle.csv", ';'), c.expected);
    }
}

}  // namespace
}  // namespace tarvelo
