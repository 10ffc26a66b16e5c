#include "data_sources/whattomine_data.h"

#include "common/app_metadata.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "data_sources/http_client.h"
#include "data_sources/network_data.h"
#include "data_sources/service_addresses.h"

#include <fmt/format.h>
#include <libxml/HTMLparser.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <set>

namespace tarvelo {

namespace {

constexpr const char* NO_ENTRIES_MESSAGE =
    "WhatToMine lieferte keine lesbaren GPU-Einträge. Die Webseite kann weiterhin direkt geöffnet "
    "werden.";
constexpr const char* CHARSET_MESSAGE = "Die WhatToMine-Antwort hat einen ungültigen Zeichensatz.";

// ---------------------------------------------------------------------------------------------
// Text helpers

// Byte length of the white space character at `p` (str.isspace() of Python, which is also what
// the page's "white space" means), 0 when there is none. Works on the bytes: this runs over
// every cell of a page with tens of thousands of rows.
std::size_t space_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F)) ? 1 : 0;
    const auto left = end - p;
    if (c == 0xC2) return left >= 2 && (p[1] == 0x85 || p[1] == 0xA0) ? 2 : 0;  // U+0085, U+00A0
    if (left < 3) return 0;
    if (c == 0xE1) return p[1] == 0x9A && p[2] == 0x80 ? 3 : 0;  // U+1680
    if (c == 0xE3) return p[1] == 0x80 && p[2] == 0x80 ? 3 : 0;  // U+3000
    if (c != 0xE2) return 0;
    if (p[1] == 0x80)  // U+2000..U+200A, U+2028, U+2029, U+202F
        return (p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF ? 3
                                                                                              : 0;
    return p[1] == 0x81 && p[2] == 0x9F ? 3 : 0;  // U+205F
}

// Every run of white space becomes one blank; the ends are trimmed.
std::string collapse_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_blank = false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (const std::size_t n = space_length(p, end)) {
            pending_blank = !out.empty();
            p += n;
            continue;
        }
        if (pending_blank) out.push_back(' ');
        pending_blank = false;
        const auto* run = p;
        do ++p;
        while (p<end&& * p> ' ' && *p < 0x80);
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    }
    return out;
}

std::string form_encode(std::string_view value) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '.' || c == '-' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Character sets

enum class Charset { Utf8, Ascii, Latin1, Windows1252, Unknown };

Charset charset_by_name(std::string_view name) {
    std::string n = ascii_lower(trim(name));
    std::replace(n.begin(), n.end(), '-', '_');
    std::replace(n.begin(), n.end(), ' ', '_');
    static const std::array<std::pair<std::string_view, Charset>, 24> NAMES{{
        {"utf_8", Charset::Utf8},
        {"utf8", Charset::Utf8},
        {"u8", Charset::Utf8},
        {"ascii", Charset::Ascii},
        {"us_ascii", Charset::Ascii},
        {"us", Charset::Ascii},
        {"ansi_x3.4_1968", Charset::Ascii},
        {"iso646_us", Charset::Ascii},
        {"646", Charset::Ascii},
        {"cp367", Charset::Ascii},
        {"csascii", Charset::Ascii},
        {"iso_8859_1", Charset::Latin1},
        {"iso8859_1", Charset::Latin1},
        {"iso_8859_1:1987", Charset::Latin1},
        {"latin_1", Charset::Latin1},
        {"latin1", Charset::Latin1},
        {"latin", Charset::Latin1},
        {"l1", Charset::Latin1},
        {"8859", Charset::Latin1},
        {"cp819", Charset::Latin1},
        {"iso_ir_100", Charset::Latin1},
        {"windows_1252", Charset::Windows1252},
        {"cp1252", Charset::Windows1252},
        {"1252", Charset::Windows1252},
    }};
    for (const auto& [alias, charset] : NAMES)
        if (alias == n) return charset;
    return Charset::Unknown;
}

// windows-1252 at 0x80..0x9F; 0 marks the five bytes the set leaves undefined.
constexpr std::array<char16_t, 32> WINDOWS_1252_HIGH{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ---------------------------------------------------------------------------------------------
// The HTML reader

struct RowReader {
    htmlParserCtxtPtr ctxt = nullptr;
    std::string origin;    // scheme://host[:port] of the base address
    std::string base_url;  // for the rare link that needs full resolution
    std::vector<GpuRankingEntry> entries;

    bool in_row = false;
    bool in_cell = false;
    bool in_link = false;
    std::string cell_text;
    std::string link_text;
    std::vector<std::string> cells;
    std::string detail_link;
    bool has_detail_link = false;
    bool text_open = false;  // a piece has begun since the last tag

    void reset_row() {
        in_cell = false;
        in_link = false;
        cell_text.clear();
        link_text.clear();
        cells.clear();
        detail_link.clear();
        has_detail_link = false;
    }

    // Text between two tags is one piece; pieces are joined with a blank.
    void add_text(const char* text, std::size_t length) {
        if (!in_row || !(in_cell || in_link)) return;
        if (!text_open) {
            if (in_cell) cell_text.push_back(' ');
            if (in_link) link_text.push_back(' ');
            text_open = true;
        }
        if (in_cell) cell_text.append(text, length);
        if (in_link) link_text.append(text, length);
    }

    void flush_text() { text_open = false; }

    std::string resolve(const std::string& href) const {
        // An absolute path without dot segments needs only the origin in front.
        if (href.find("/.") == std::string::npos) return origin + href;
        return resolve_url(base_url, href);
    }

    void finish_row() {
        std::string name = collapse_space(link_text);
        if (!name.empty() && has_detail_link && cells.size() >= 6) {
            cells.resize(8);
            GpuRankingEntry e;
            // The cell is collapsed already: at most one blank follows the name.
            if (cells[0].rfind(name, 0) == 0) {
                std::string_view rest = std::string_view(cells[0]).substr(name.size());
                if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
                e.release = rest;
            }
            e.name = std::move(name);
            e.best_performance = std::move(cells[1]);
            e.market_price_and_payback = std::move(cells[2]);
            e.efficiency = std::move(cells[3]);
            e.revenue_24h = std::move(cells[4]);
            e.profit_24h = std::move(cells[5]);
            e.top_revenue = std::move(cells[6]);
            e.top_profit = std::move(cells[7]);
            e.detail_url = resolve(detail_link);
            entries.push_back(std::move(e));
        }
        in_row = false;
        reset_row();
    }

    // The parser reports end events also for elements it closes on its own; only an end tag
    // written in the page counts, as the row rules were made for a plain tokenizer.
    bool end_tag_written(std::string_view name) const {
        const xmlParserInputPtr input = ctxt->input;
        if (input == nullptr || input->cur == nullptr || input->base == nullptr) return false;
        const xmlChar* base = input->base;
        const xmlChar* p = input->cur;
        if (p == base || p[-1] != '>') return false;
        const xmlChar* limit = p - std::min<std::ptrdiff_t>(p - base, 512);
        while (p > limit && p[-1] != '<') --p;
        if (p == limit || p >= input->cur) return false;
        // p is just after '<'.
        if (*p != '/') return false;
        ++p;
        if (static_cast<std::size_t>(input->cur - p) < name.size() + 1) return false;
        for (char c : name) {
            auto b = static_cast<char>(*p++);
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            if (b != c) return false;
        }
        const auto next = static_cast<char>(*p);
        return next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' ||
               next == '\f' || next == '/';
    }

    static const char* attribute(const xmlChar** attrs, std::string_view wanted) {
        if (attrs == nullptr) return nullptr;
        for (const xmlChar** a = attrs; *a != nullptr; a += 2)
            if (wanted == reinterpret_cast<const char*>(a[0]))
                return a[1] != nullptr ? reinterpret_cast<const char*>(a[1]) : "";
        return nullptr;
    }

    void start(std::string_view name, const xmlChar** attrs) {
        flush_text();
        if (name == "tr") {
            const char* marker = attribute(attrs, "data-test");
            if (marker != nullptr && std::string_view(marker) == "gpu-row") {
                reset_row();
                in_row = true;
            }
            return;
        }
        if (!in_row) return;
        if (name == "td") {
            in_cell = true;
            cell_text.clear();
        } else if (name == "a" && !has_detail_link) {
            const char* href = attribute(attrs, "href");
            if (href != nullptr && std::string_view(href).rfind("/gpus/", 0) == 0) {
                detail_link = href;
                has_detail_link = true;
                in_link = true;
            }
        }
    }

    // `written`: the page holds this end tag (the parser may report it, or drop it when the
    // element is no longer open in its own view).
    void end(std::string_view name, bool written) {
        flush_text();
        if (!in_row || !written) return;
        if (name == "a") {
            in_link = false;
        } else if (name == "td") {
            if (in_cell) {
                cells.push_back(collapse_space(cell_text));
                in_cell = false;
            }
        } else if (name == "tr") {
            finish_row();
        }
    }
};

RowReader& reader_of(void* user) { return *static_cast<RowReader*>(user); }

void on_start(void* user, const xmlChar* name, const xmlChar** attrs) {
    reader_of(user).start(reinterpret_cast<const char*>(name), attrs);
}
void on_end(void* user, const xmlChar* name) {
    RowReader& r = reader_of(user);
    const std::string_view tag = reinterpret_cast<const char*>(name);
    r.end(tag, (tag == "a" || tag == "td" || tag == "tr") && r.end_tag_written(tag));
}
// An end tag whose element is not open is dropped by the parser with this error only.
void on_error(void* user, xmlErrorPtr error) {
    if (error == nullptr || error->code != XML_ERR_TAG_NAME_MISMATCH || error->str1 == nullptr ||
        error->message == nullptr ||
        std::string_view(error->message).rfind("Unexpected end tag", 0) != 0)
        return;
    reader_of(user).end(ascii_lower(error->str1), true);
}
void on_text(void* user, const xmlChar* text, int length) {
    reader_of(user).add_text(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}
void on_comment(void* user, const xmlChar*) { reader_of(user).flush_text(); }
void on_instruction(void* user, const xmlChar*, const xmlChar*) { reader_of(user).flush_text(); }

struct HtmlContextDeleter {
    void operator()(htmlParserCtxtPtr ctxt) const {
        if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
        htmlFreeParserCtxt(ctxt);
    }
};

// ---------------------------------------------------------------------------------------------
// Names

bool is_word_char(char32_t c) {
    if (c == U'_') return true;
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

constexpr std::array<std::u32string_view, 7> VENDOR_WORDS{
    U"nvidia", U"advanced micro devices", U"amd", U"intel", U"corporation", U"graphics",
    U"adapter"};

std::vector<std::string_view> distinct_words(std::string_view text,
                                             std::set<std::string_view>& set) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto blank = text.find(' ', pos);
        const auto word =
            text.substr(pos, blank == std::string_view::npos ? text.npos : blank - pos);
        if (!word.empty() && set.insert(word).second) out.push_back(word);
        if (blank == std::string_view::npos) break;
        pos = blank + 1;
    }
    return out;
}

double word_score(std::string_view a, std::string_view b) {
    std::set<std::string_view> words_a;
    std::set<std::string_view> words_b;
    distinct_words(a, words_a);
    distinct_words(b, words_b);
    const std::size_t larger = std::max(words_a.size(), words_b.size());
    if (larger == 0) return 0.0;
    std::size_t shared = 0;
    for (const auto& w : words_a) shared += words_b.count(w);
    return static_cast<double>(shared) / static_cast<double>(larger);
}

std::size_t matching_characters(std::string_view a, std::string_view b) {
    // Longest common block in a[alo,ahi) x b[blo,bhi): earliest in a, then earliest in b.
    std::size_t total = 0;
    std::vector<std::array<std::size_t, 4>> ranges{{0, a.size(), 0, b.size()}};
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    while (!ranges.empty()) {
        const auto [alo, ahi, blo, bhi] = ranges.back();
        ranges.pop_back();
        std::size_t best_i = alo, best_j = blo, best = 0;
        std::fill(previous.begin() + static_cast<std::ptrdiff_t>(blo),
                  previous.begin() + static_cast<std::ptrdiff_t>(bhi) + 1, 0);
        for (std::size_t i = alo; i < ahi; ++i) {
            for (std::size_t j = blo; j < bhi; ++j) {
                // current[j + 1]: length of the common block ending at a[i], b[j].
                const std::size_t k = a[i] == b[j] ? (j > blo ? previous[j] : 0) + 1 : 0;
                current[j + 1] = k;
                if (k > best) {
                    best = k;
                    best_i = i + 1 - k;
                    best_j = j + 1 - k;
                }
            }
            std::swap(previous, current);
        }
        if (best == 0) continue;
        total += best;
        if (alo < best_i && blo < best_j) ranges.push_back({alo, best_i, blo, best_j});
        if (best_i + best < ahi && best_j + best < bhi)
            ranges.push_back({best_i + best, ahi, best_j + best, bhi});
    }
    return total;
}

}  // namespace

std::string whattomine_user_agent() {
    return fmt::format("Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tarvelo/{}", VERSION);
}

std::string gpu_ranking_base_url() { return service_url("whattomine", whattomine::GPUS_PATH); }

std::string build_gpu_ranking_url(double cost_usd_per_kwh) {
    if (!(cost_usd_per_kwh >= 0.0 && cost_usd_per_kwh <= 10.0))
        throw InvalidValueError("Der WhatToMine-Strompreis muss zwischen 0 und 10 USD/kWh liegen.");
    // + 0.0 turns -0 into 0, which would otherwise be written "-0".
    const std::string cost = format_general(cost_usd_per_kwh + 0.0, 6);
    return gpu_ranking_base_url() + "?cost=" + form_encode(cost) +
           "&cost_currency=USD&sort=efficiency_desc&nvidia=true&amd=true&filter=all";
}

GpuRankingSnapshot fetch_gpu_ranking(double cost_usd_per_kwh, double timeout_seconds) {
    const std::string url = build_gpu_ranking_url(cost_usd_per_kwh);
    HttpRequest request;
    request.url = url;
    request.headers = {
        {"User-Agent", whattomine_user_agent()},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "de-DE,de;q=0.9,en;q=0.8"},
    };
    request.connect_timeout_seconds = timeout_seconds;
    request.read_timeout_seconds = timeout_seconds;
    request.max_body_bytes = whattomine::MAX_RESPONSE_BYTES;
    HttpResponse response;
    try {
        response = http_get(request);
    } catch (const HttpError& e) {
        switch (e.kind()) {
            case HttpError::Kind::BodyTooLarge:
                throw WhatToMineError(
                    "Die WhatToMine-Antwort ist unerwartet groß und wurde verworfen.");
            case HttpError::Kind::Status:
                throw WhatToMineError("WhatToMine antwortete mit HTTP-Status " +
                                      std::to_string(e.status()) + ".");
            default:
                throw WhatToMineError("WhatToMine ist derzeit nicht erreichbar: " + e.reason());
        }
    }
    const std::string html = decode_whattomine_body(
        response.body, response.charset.empty() ? "utf-8" : response.charset);
    GpuRankingSnapshot snapshot;
    snapshot.source_url = url;
    snapshot.entries = parse_gpu_ranking_html(html, gpu_ranking_base_url());
    snapshot.fetched_at = local_timestamp_now();
    snapshot.cost_usd_per_kwh = cost_usd_per_kwh;
    return snapshot;
}

std::string decode_whattomine_body(std::string_view body, std::string_view charset) {
    const Charset set = charset_by_name(charset);
    switch (set) {
        case Charset::Utf8:
            if (!is_valid_utf8(body)) throw WhatToMineError(CHARSET_MESSAGE);
            return std::string(body);
        case Charset::Ascii:
            for (char c : body)
                if (static_cast<unsigned char>(c) >= 0x80) throw WhatToMineError(CHARSET_MESSAGE);
            return std::string(body);
        case Charset::Latin1:
        case Charset::Windows1252: {
            std::string out;
            out.reserve(body.size() + body.size() / 8);
            for (char ch : body) {
                const auto c = static_cast<unsigned char>(ch);
                if (c < 0x80) {
                    out.push_back(ch);
                    continue;
                }
                char32_t cp = c;
                if (set == Charset::Windows1252 && c < 0xA0) {
                    cp = WINDOWS_1252_HIGH[c - 0x80];
                    if (cp == 0) throw WhatToMineError(CHARSET_MESSAGE);
                }
                append_utf8(out, cp);
            }
            return out;
        }
        case Charset::Unknown:
            break;
    }
    throw WhatToMineError(CHARSET_MESSAGE);
}

std::vector<GpuRankingEntry> parse_gpu_ranking_html(std::string_view html) {
    return parse_gpu_ranking_html(html, gpu_ranking_base_url());
}

std::vector<GpuRankingEntry> parse_gpu_ranking_html(std::string_view html,
                                                    std::string_view base_url) {
    RowReader reader;
    // Growing the list row by row would move every entry several times; the marker count bounds
    // the number of rows.
    std::size_t markers = 0;
    for (auto pos = html.find("gpu-row"); pos != std::string_view::npos;
         pos = html.find("gpu-row", pos + 7))
        ++markers;
    reader.entries.reserve(markers);
    reader.base_url = std::string(base_url);
    reader.origin = resolve_url(base_url, "/");
    if (!reader.origin.empty() && reader.origin.back() == '/') reader.origin.pop_back();

    // The parser's global tables must be set up once before threads use it side by side.
    static std::once_flag parser_ready;
    std::call_once(parser_ready, [] { xmlInitParser(); });

    htmlSAXHandler sax{};
    sax.startElement = &on_start;
    sax.endElement = &on_end;
    sax.characters = &on_text;
    sax.ignorableWhitespace = &on_text;
    sax.cdataBlock = &on_text;
    sax.comment = &on_comment;
    sax.processingInstruction = &on_instruction;
    sax.serror = &on_error;
    sax.initialized = XML_SAX2_MAGIC;  // lets the parser use the structured error callback

    std::unique_ptr<htmlParserCtxt, HtmlContextDeleter> ctxt(
        htmlCreatePushParserCtxt(&sax, &reader, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8));
    if (!ctxt) throw WhatToMineError(NO_ENTRIES_MESSAGE);
    reader.ctxt = ctxt.get();
    // The text is UTF-8 already; a charset named inside the page must not switch decoding.
    htmlCtxtUseOptions(ctxt.get(), HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER |
                                       HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);

    constexpr std::size_t CHUNK = 256 * 1024;
    for (std::size_t pos = 0; pos < html.size(); pos += CHUNK) {
        const std::size_t n = std::min(CHUNK, html.size() - pos);
        htmlParseChunk(ctxt.get(), html.data() + pos, static_cast<int>(n), 0);
    }
    htmlParseChunk(ctxt.get(), nullptr, 0, 1);

    if (reader.entries.empty()) throw WhatToMineError(NO_ENTRIES_MESSAGE);
    return std::move(reader.entries);
}

std::string normalize_gpu_name(std::string_view name) {
    std::u32string text = decode_utf8(casefold(name));
    // "(r)" and "(tm)" become a blank.
    std::u32string step;
    step.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::u32string_view rest(text.data() + i, text.size() - i);
        if (rest.starts_with(U"(r)")) {
            step.push_back(U' ');
            i += 3;
        } else if (rest.starts_with(U"(tm)")) {
            step.push_back(U' ');
            i += 4;
        } else {
            step.push_back(text[i++]);
        }
    }
    text.swap(step);
    // Whole vendor words become a blank; boundaries are judged on the text before replacing.
    step.clear();
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (i == 0 || !is_word_char(text[i - 1])) {
            const std::u32string_view rest(text.data() + i, text.size() - i);
            for (const auto word : VENDOR_WORDS) {
                if (rest.starts_with(word) &&
                    (word.size() == rest.size() || !is_word_char(rest[word.size()]))) {
                    step.push_back(U' ');
                    i += word.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) step.push_back(text[i++]);
    }
    // Only a-z and 0-9 stay; every other run becomes one blank, trimmed at the ends.
    std::string out;
    bool blank = false;
    for (char32_t c : step) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
            if (blank && !out.empty()) out.push_back(' ');
            blank = false;
            out.push_back(static_cast<char>(c));
        } else {
            blank = true;
        }
    }
    return out;
}

double similarity_ratio(std::string_view a, std::string_view b) {
    const std::size_t length = a.size() + b.size();
    if (length == 0) return 1.0;
    return 2.0 * static_cast<double>(matching_characters(a, b)) / static_cast<double>(length);
}

std::vector<GpuRankingMatch> matching_gpu_entries(std::string_view local_gpu_name,
                                                  const std::vector<GpuRankingEntry>& entries,
                                                  int limit, double minimum_score) {
    const std::string query = normalize_gpu_name(local_gpu_name);
    std::vector<GpuRankingMatch> kept;
    if (query.empty()) return kept;
    std::vector<std::string> sort_names;
    for (const auto& entry : entries) {
        const std::string candidate = normalize_gpu_name(entry.name);
        if (candidate.empty()) continue;
        double score = 0.0;
        if (query == candidate)
            score = 1.0;
        else if (candidate.find(query) != std::string::npos ||
                 query.find(candidate) != std::string::npos)
            score = 0.96;
        else
            score = std::max(word_score(query, candidate), similarity_ratio(query, candidate));
        if (score >= minimum_score) kept.push_back({entry, score});
    }
    std::vector<std::size_t> order(kept.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (const auto& match : kept) sort_names.push_back(casefold(match.entry.name));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        if (kept[x].score != kept[y].score) return kept[x].score > kept[y].score;
        return sort_names[x] < sort_names[y];
    });
    const std::size_t count =
        std::min<std::size_t>(kept.size(), static_cast<std::size_t>(std::max(limit, 1)));
    std::vector<GpuRankingMatch> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) result.push_back(std::move(kept[order[i]]));
    return result;
}

}  // namespace tarvelo
