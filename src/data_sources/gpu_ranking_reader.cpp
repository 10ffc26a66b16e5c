// Reading the ranking rows out of the page.
#include "data_sources/whattomine_data.h"

#include "common/errors.h"
#include "common/text.h"
#include "net/http_client.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarvelo {

namespace {

constexpr const char* NO_ENTRIES_MESSAGE =
    "WhatToMine lieferte keine lesbaren GPU-Einträge. Die Webseite kann weiterhin direkt geöffnet "
    "werden.";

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
    bool text_open = false;                  // a piece has begun since the last tag
    std::uint64_t last_end_at = UINT64_MAX;  // cursor of the end tag counted last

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

    // Where the parser stands in the page, counted from its start.
    std::uint64_t cursor() const {
        const xmlParserInputPtr input = ctxt->input;
        return input->consumed + static_cast<std::uint64_t>(input->cur - input->base);
    }

    // An end event or a mismatch report: counts once when the page holds this end tag right
    // before the cursor (the parser also reports elements it closes on its own).
    void written_end(std::string_view name) {
        if (!end_tag_written(name)) return;
        const std::uint64_t at = cursor();
        if (last_end_at == at) return;
        last_end_at = at;
        end(name);
    }

    void end(std::string_view name) {
        flush_text();
        if (!in_row) return;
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
bool counts(std::string_view tag) { return tag == "a" || tag == "td" || tag == "tr"; }

void on_end(void* user, const xmlChar* name) {
    RowReader& r = reader_of(user);
    r.flush_text();
    const std::string_view tag = reinterpret_cast<const char*>(name);
    if (counts(tag)) r.written_end(tag);
}
// The parser drops a written end tag whose element is not open, or is hidden behind an element
// it ranks higher (an unclosed <table> inside a cell, a <div> inside a link); it reports both
// only as a tag mismatch while its cursor stands just after that end tag.
void on_error(void* user, xmlErrorPtr error) {
    if (error == nullptr || error->code != XML_ERR_TAG_NAME_MISMATCH || error->str1 == nullptr)
        return;
    const std::string tag = ascii_lower(error->str1);
    if (counts(tag)) reader_of(user).written_end(tag);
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

}  // namespace

std::vector<GpuRankingEntry> parse_gpu_ranking_html(std::string_view html) {
    return parse_gpu_ranking_html(html, gpu_ranking_base_url(ServiceAddresses()));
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

}  // namespace tarvelo
