// Reading the ranking rows out of the page.
#include "data_sources/whattomine_data.h"

#include "common/errors.h"
#include "common/text.h"
#include "net/http_client.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <array>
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

// Text collected with every run of white space as one blank and the ends trimmed, built as the
// text arrives: a cell's text is ready when its end tag comes. A blank at the end stands for
// white space that is dropped unless more text follows.
class CleanText {
  public:
    void clear() { used_ = 0; }
    bool empty() const { return used_ == 0; }
    std::string_view view() const {
        return {buffer_.data(), used_ > 0 && buffer_[used_ - 1] == ' ' ? used_ - 1 : used_};
    }
    // Hands the text over; the next text starts with an empty buffer.
    std::string take() {
        buffer_.resize(view().size());
        used_ = 0;
        return std::move(buffer_);
    }

    // Pieces are joined with a blank.
    void start_piece() {
        if (used_ > 0 && buffer_[used_ - 1] != ' ') {
            reserve(1);
            buffer_[used_++] = ' ';
        }
    }

    void append(const unsigned char* p, const unsigned char* end) {
        reserve(static_cast<std::size_t>(end - p));
        char* const first = buffer_.data();
        char* out = first + used_;
        // A blank is written for every white space character and kept only when the character
        // before it was kept and is no blank; without branches, as blanks come every few bytes.
        bool after_blank = out == first || out[-1] == ' ';
        while (p < end) {
            const unsigned char c = *p;
            if (c >= 0x80) {
                if (const std::size_t n = space_length(p, end)) {
                    *out = ' ';
                    out += after_blank ? 0 : 1;
                    after_blank = true;
                    p += n;
                } else {
                    *out++ = static_cast<char>(c);
                    after_blank = false;
                    ++p;
                }
                continue;
            }
            const bool blank = c <= ' ' && ((ASCII_SPACES >> c) & 1U) != 0;
            *out = blank ? ' ' : static_cast<char>(c);
            out += blank && after_blank ? 0 : 1;
            after_blank = blank;
            ++p;
        }
        used_ = static_cast<std::size_t>(out - first);
    }

  private:
    // Tab to carriage return, the four separators and the blank.
    static constexpr std::uint64_t ASCII_SPACES = 0x1F0003E00ULL;

    void reserve(std::size_t more) {
        if (buffer_.size() < used_ + more)
            buffer_.resize(std::max(used_ + more, 2 * buffer_.size()));
    }

    std::string buffer_;  // the text is its first used_ bytes
    std::size_t used_ = 0;
};

// Tag names come from the parser in lower case and end with a NUL.
template <std::size_t N>
bool tag_is(const xmlChar* name, const char (&wanted)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (name[i] != static_cast<xmlChar>(wanted[i])) return false;
    return true;
}

bool counts(const xmlChar* tag) {
    return tag_is(tag, "a") || tag_is(tag, "td") || tag_is(tag, "tr");
}

constexpr std::size_t KEPT_CELLS = 8;

struct RowReader {
    htmlParserCtxtPtr ctxt = nullptr;
    std::string origin;    // scheme://host[:port] of the base address
    std::string base_url;  // for the rare link that needs full resolution
    std::vector<GpuRankingEntry> entries;

    bool in_row = false;
    bool in_cell = false;
    bool in_link = false;
    std::array<CleanText, KEPT_CELLS> cells;
    CleanText ignored_cell;       // the cells beyond the kept ones count but are not read
    std::size_t cell_count = 0;   // finished cells of the row
    CleanText* cell = &cells[0];  // the open cell's text
    CleanText link_text;
    std::string detail_url;
    bool has_detail_link = false;
    bool text_open = false;                  // a piece has begun since the last tag
    int depth_seen = 0;                      // the parser's count of dropped html/head/body tags
    std::uint64_t last_end_at = UINT64_MAX;  // cursor of the end tag counted last

    void reset_row() {
        in_cell = false;
        in_link = false;
        cell_count = 0;
        link_text.clear();
        detail_url.clear();
        has_detail_link = false;
    }

    // Text between two tags is one piece; pieces are joined with a blank.
    void add_text(const xmlChar* text, std::size_t length) {
        if (!in_row || !(in_cell || in_link)) return;
        // A written </html>, </head> or </body> matching one the parser dropped earlier leaves
        // no event; only this count changes.
        if (ctxt->depth != depth_seen) {
            depth_seen = ctxt->depth;
            text_open = false;
        }
        if (!text_open) {
            if (in_cell) cell->start_piece();
            if (in_link) link_text.start_piece();
            text_open = true;
        }
        if (in_cell) cell->append(text, text + length);
        if (in_link) link_text.append(text, text + length);
    }

    void flush_text() { text_open = false; }

    std::string resolve(std::string_view href) const {
        // An absolute path without dot segments needs only the origin in front.
        if (href.find("/.") == std::string_view::npos) {
            std::string url;
            url.reserve(origin.size() + href.size());
            url.append(origin).append(href);
            return url;
        }
        return resolve_url(base_url, std::string(href));
    }

    void finish_row() {
        if (!link_text.empty() && has_detail_link && cell_count >= 6) {
            for (std::size_t i = cell_count; i < KEPT_CELLS; ++i) cells[i].clear();
            GpuRankingEntry& e = entries.emplace_back();  // filled in place
            e.name = link_text.take();
            // The cell is clean already: at most one blank follows the name.
            const std::string_view first = cells[0].view();
            if (first.substr(0, e.name.size()) == e.name) {
                std::string_view rest = first.substr(e.name.size());
                if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
                e.release = rest;
            }
            e.best_performance = cells[1].take();
            e.market_price_and_payback = cells[2].take();
            e.efficiency = cells[3].take();
            e.revenue_24h = cells[4].take();
            e.profit_24h = cells[5].take();
            e.top_revenue = cells[6].take();
            e.top_profit = cells[7].take();
            e.detail_url = std::move(detail_url);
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
        // Mostly written plainly, as "</td>".
        if (static_cast<std::size_t>(p - base) >= name.size() + 3 &&
            std::equal(name.begin(), name.end(), p - 1 - name.size()) &&
            p[-2 - static_cast<std::ptrdiff_t>(name.size())] == '/' &&
            p[-3 - static_cast<std::ptrdiff_t>(name.size())] == '<')
            return true;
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

    void start(const xmlChar* name, const xmlChar** attrs) {
        flush_text();
        if (tag_is(name, "tr")) {
            const char* marker = attribute(attrs, "data-test");
            if (marker != nullptr && std::string_view(marker) == "gpu-row") {
                reset_row();
                in_row = true;
            }
            return;
        }
        if (!in_row) return;
        if (tag_is(name, "td")) {
            in_cell = true;
            cell = cell_count < KEPT_CELLS ? &cells[cell_count] : &ignored_cell;
            cell->clear();
        } else if (tag_is(name, "a") && !has_detail_link) {
            const char* href = attribute(attrs, "href");
            if (href != nullptr && std::string_view(href).rfind("/gpus/", 0) == 0) {
                detail_url = resolve(href);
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
        if (!in_row) return;
        if (name == "a") {
            in_link = false;
        } else if (name == "td") {
            if (in_cell) {
                ++cell_count;
                in_cell = false;
            }
        } else if (name == "tr") {
            finish_row();
        }
    }
};

RowReader& reader_of(void* user) { return *static_cast<RowReader*>(user); }

void on_start(void* user, const xmlChar* name, const xmlChar** attrs) {
    reader_of(user).start(name, attrs);
}

void on_end(void* user, const xmlChar* name) {
    RowReader& r = reader_of(user);
    r.flush_text();
    if (counts(name)) r.written_end(reinterpret_cast<const char*>(name));
}
// The parser drops a written end tag whose element is not open (often one it closed itself
// when a block element began inside an inline one), or is hidden behind an element it ranks
// higher (an unclosed <table> inside a cell, a <div> inside a link); it reports both only as a
// tag mismatch while its cursor stands just after that end tag. A misplaced <html>, <head>,
// <body> or doctype is dropped with a report of its own. Each is still a tag between two texts.
void on_error(void* user, xmlErrorPtr error) {
    if (error == nullptr) return;
    RowReader& r = reader_of(user);
    if (error->code == XML_HTML_STRUCURE_ERROR) r.flush_text();
    if (error->code != XML_ERR_TAG_NAME_MISMATCH) return;
    r.flush_text();
    if (error->str1 == nullptr) return;
    const std::string tag = ascii_lower(error->str1);
    if (counts(reinterpret_cast<const xmlChar*>(tag.c_str()))) r.written_end(tag);
}
void on_text(void* user, const xmlChar* text, int length) {
    reader_of(user).add_text(text, static_cast<std::size_t>(length));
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
