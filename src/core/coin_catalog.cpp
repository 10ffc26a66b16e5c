#include "core/coin_catalog.h"

#include "common/app_paths.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/file_open.h"
#include "platform/json_input.h"
#include "platform/utf8_path.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace tarvelo {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::size_t CACHE_CAPACITY = 8;
constexpr std::size_t MAX_TEXT_LENGTH = 500;

std::string single_quoted(std::string_view value) { return "'" + std::string(value) + "'"; }

[[noreturn]] void fail(const std::string& message) { throw CoinCatalogError(message); }

// Most recently used first.
struct CatalogCache {
    std::mutex mutex;
    std::list<std::pair<fs::path, std::vector<CoinCatalogEntry>>> items;
};

CatalogCache& cache() {
    static CatalogCache instance;
    return instance;
}

fs::path absolute_resolved(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

std::string read_file(const fs::path& path, std::uintmax_t expected_size) {
    // The size may change between the check and the read; never read more than the limit allows.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::open_for_reading(path),
                                                         &std::fclose);
    if (!file) {
        const int error = errno;
        fail("coins.json konnte nicht gelesen werden: " + std::generic_category().message(error));
    }
    std::string bytes(static_cast<std::size_t>(expected_size) + 1, '\0');
    std::size_t total = 0;
    while (total < bytes.size()) {
        const std::size_t n = std::fread(bytes.data() + total, 1, bytes.size() - total, file.get());
        if (n == 0) break;
        total += n;
    }
    if (std::ferror(file.get())) {
        const int error = errno;
        fail("coins.json konnte nicht gelesen werden: " + std::generic_category().message(error));
    }
    bytes.resize(total);
    if (total == 0 || total > MAX_CATALOG_BYTES)
        fail("coins.json hat eine unzulässige Größe von " + std::to_string(total) + " Bytes.");
    return bytes;
}

// CR LF and lone CR become LF, so line numbers count every kind of line end.
std::string normalise_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

[[noreturn]] void fail_syntax(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    const std::string_view before = text.substr(0, offset);
    std::size_t line = 1;
    for (char c : before)
        if (c == '\n') ++line;
    const std::size_t line_start =
        before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const std::size_t column = code_point_count(before.substr(line_start)) + 1;
    fail("coins.json ist ungültig (Zeile " + std::to_string(line) + ", Spalte " +
         std::to_string(column) + ").");
}

// Builds the document like the library's own parser but keeps the position of a failure, also for
// numbers out of the double range, which the library reports without one.
struct PositionKeepingParser : nlohmann::detail::json_sax_dom_parser<json> {
    using nlohmann::detail::json_sax_dom_parser<json>::json_sax_dom_parser;
    std::size_t error_position = 0;

    std::size_t depth = 0;

    // Deeper documents are refused before the tree grows: copying or dumping it would recurse.
    bool start_object(std::size_t elements) {
        return ++depth <= JSON_MAX_DEPTH &&
               nlohmann::detail::json_sax_dom_parser<json>::start_object(elements);
    }
    bool start_array(std::size_t elements) {
        return ++depth <= JSON_MAX_DEPTH &&
               nlohmann::detail::json_sax_dom_parser<json>::start_array(elements);
    }
    bool end_object() {
        --depth;
        return nlohmann::detail::json_sax_dom_parser<json>::end_object();
    }
    bool end_array() {
        --depth;
        return nlohmann::detail::json_sax_dom_parser<json>::end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception&) {
        error_position = position;
        return false;
    }
};

json parse_json(const std::string& text) {
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) fail_syntax(text, 0);
    json document;
    PositionKeepingParser parser(document, false);
    bool ok = false;
    try {
        ok = json::sax_parse(text, &parser);
    } catch (const json::exception&) {
        ok = false;
    }
    if (!ok) {
        // The library counts positions from 1 and points at the last character it read.
        fail_syntax(text, parser.error_position == 0 ? 0 : parser.error_position - 1);
    }
    return document;
}

std::string text_member(const json& object, std::size_t n, const char* field) {
    const std::string prefix = "coins.json: Eintrag " + std::to_string(n) + ", Feld '" + field;
    const auto it = object.find(field);
    if (it == object.end() || !it->is_string() || trim(it->get_ref<const std::string&>()).empty())
        fail(prefix + "' muss Text enthalten.");
    const std::string& value = it->get_ref<const std::string&>();
    if (code_point_count(value) > MAX_TEXT_LENGTH) fail(prefix + "' ist zu lang.");
    if (value.find_first_of("\r\n\t") != std::string::npos)
        fail(prefix + "' enthält unzulässige Steuerzeichen.");
    return value;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

bool valid_ticker(std::string_view ticker) {
    if (ticker.size() < 2 || ticker.size() > 12) return false;
    for (char c : ticker)
        if (!(is_ascii_digit(c) || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

bool valid_algo(std::string_view algo) {
    if (algo.empty() || algo.size() > 64) return false;
    if (!(is_ascii_lower(algo[0]) || is_ascii_digit(algo[0]))) return false;
    for (char c : algo.substr(1))
        if (!(is_ascii_lower(c) || is_ascii_digit(c) || c == '_' || c == '-')) return false;
    return true;
}

bool valid_executable_name(std::string_view name) {
    if (name.find_first_of("/\\") != std::string_view::npos) return false;
    // A drive prefix: the second character, which may follow a multi-byte first one.
    const std::u32string characters = decode_utf8(name);
    if (characters.size() >= 2 && characters[1] == U':') return false;
    return name.size() >= 4 && equals_ci_ascii(name.substr(name.size() - 4), ".exe");
}

std::vector<CoinCatalogEntry> read_catalog(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) fail("Coin-Katalog nicht gefunden: " + utf8_from_path(path));
    if (size == 0 || size > MAX_CATALOG_BYTES)
        fail("coins.json hat eine unzulässige Größe von " + std::to_string(size) + " Bytes.");
    const std::string bytes = read_file(path, size);
    if (!is_valid_utf8(bytes)) fail("coins.json muss UTF-8-kodiert sein.");
    const json document = parse_json(normalise_line_ends(bytes));

    if (!document.is_array() || document.empty())
        fail("coins.json muss eine nicht leere JSON-Liste enthalten.");
    if (document.size() > MAX_CATALOG_ENTRIES)
        fail("coins.json enthält mehr als " + std::to_string(MAX_CATALOG_ENTRIES) + " Einträge.");

    std::vector<CoinCatalogEntry> entries;
    std::set<std::string> seen_names;
    std::set<std::string> seen_tickers;
    std::size_t n = 0;
    for (const json& item : document) {
        ++n;
        if (!item.is_object())
            fail("coins.json: Eintrag " + std::to_string(n) + " muss ein JSON-Objekt sein.");
        const std::string coin_raw = text_member(item, n, "coin");
        const std::string ticker_raw = text_member(item, n, "ticker");
        const std::string algo_raw = text_member(item, n, "algo");
        const std::string miner_raw = text_member(item, n, "test_miner");

        CoinCatalogEntry entry;
        entry.coin = trim(coin_raw);
        entry.ticker = to_upper(trim(ticker_raw));
        if (!valid_ticker(entry.ticker))
            fail("coins.json: Ticker " + single_quoted(entry.ticker) +
                 " enthält unzulässige Zeichen.");
        entry.algo = casefold(trim(algo_raw));
        if (!valid_algo(entry.algo))
            fail("coins.json: Algorithmus " + single_quoted(entry.algo) +
                 " enthält unzulässige Zeichen.");
        entry.test_miner = trim(miner_raw);
        if (!valid_executable_name(entry.test_miner))
            fail("coins.json: test_miner muss ein reiner Windows-EXE-Dateiname sein.");
        if (!seen_names.insert(casefold(entry.coin)).second)
            fail("coins.json: Coin " + single_quoted(entry.coin) + " ist doppelt vorhanden.");
        if (!seen_tickers.insert(casefold(entry.ticker)).second)
            fail("coins.json: Ticker " + single_quoted(entry.ticker) + " ist doppelt vorhanden.");
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

std::string CoinCatalogEntry::key() const { return to_lower(ticker); }

fs::path default_catalog_path() {
    const fs::path beside = executable_folder() / CATALOG_FILENAME;
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside;
    return resource_path({CATALOG_FILENAME});
}

std::vector<CoinCatalogEntry> load_coin_catalog() {
    return load_coin_catalog(default_catalog_path());
}

std::vector<CoinCatalogEntry> load_coin_catalog(const fs::path& path) {
    const fs::path key = absolute_resolved(path);
    CatalogCache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        for (auto it = c.items.begin(); it != c.items.end(); ++it) {
            if (it->first == key) {
                c.items.splice(c.items.begin(), c.items, it);
                return c.items.front().second;
            }
        }
    }
    std::vector<CoinCatalogEntry> entries = read_catalog(key);
    std::lock_guard lock(c.mutex);
    for (auto it = c.items.begin(); it != c.items.end(); ++it) {
        if (it->first == key) {
            c.items.erase(it);
            break;
        }
    }
    c.items.emplace_front(key, entries);
    if (c.items.size() > CACHE_CAPACITY) c.items.pop_back();
    return entries;
}

void clear_coin_catalog_cache() {
    CatalogCache& c = cache();
    std::lock_guard lock(c.mutex);
    c.items.clear();
}

std::optional<CoinCatalogEntry> catalog_entry_by_ticker(
    std::string_view ticker, const std::vector<CoinCatalogEntry>& entries) {
    const std::vector<CoinCatalogEntry> loaded = entries.empty() ? load_coin_catalog() : entries;
    const std::string wanted = casefold(trim(ticker));
    for (const CoinCatalogEntry& entry : loaded)
        if (casefold(trim(entry.ticker)) == wanted) return entry;
    return std::nullopt;
}

}  // namespace tarvelo
