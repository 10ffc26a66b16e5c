#include "data_sources/whattomine_data.h"

#include "common/errors.h"
#include "common/timestamps.h"
#include "net/slow_server.h"
#include "support/error_text.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <sstream>

namespace tarvelo {
namespace {

using test::CannedReply;
using test::LoopbackServer;

const std::string BASE = "https://whattomine.com/gpus";

std::string row(const std::string& name, int cells, const std::string& id = "1-card") {
    std::string html = "<tr data-test=\"gpu-row\"><td><a href=\"/gpus/" + id + "\">" + name +
                       "</a> Jan 1st, 2021</td>";
    for (int i = 2; i <= cells; ++i) html += "<td>c" + std::to_string(i) + "</td>";
    return html + "</tr>\n";
}

std::string page(const std::string& rows) {
    return "<!DOCTYPE html><html><body><table><tbody>\n" + rows + "</tbody></table></body></html>";
}

TEST(GpuRankingUrl, CostIsWrittenWithSixSignificantDigits) {
    const ServiceAddresses built_in;
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"},       {0.123456789, "0.123457"},
        {0.00001, "1e-05"}, {0.0, "0"},
        {-0.0, "0"},        {10.0, "10"},
        {0.25, "0.25"},     {1.0 / 3.0, "0.333333"},
    };
    for (const auto& [cost, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(build_gpu_ranking_url(built_in, cost),
                  BASE + "?cost=" + text +
                      "&cost_currency=USD&sort=efficiency_desc&nvidia=true&amd=true&filter=all");
    }
    for (double bad : {10.01, -0.01, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        try {
            build_gpu_ranking_url(built_in, bad);
            FAIL() << "accepted";
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(),
                         "Der WhatToMine-Strompreis muss zwischen 0 und 10 USD/kWh liegen.");
        }
    }
}

TEST(GpuRankingHtml, RowsFollowTheTableRules) {
    const auto entries = parse_gpu_ranking_html(
        test::read_text(test::fixture_path("whattomine_gpus_rows.html")), BASE);
    ASSERT_EQ(entries.size(), 4u);

    const GpuRankingEntry& rtx = entries[0];
    EXPECT_EQ(rtx.name, "NVIDIA GeForce RTX 3070");
    EXPECT_EQ(rtx.release, "Oct 29th, 2020");
    EXPECT_EQ(rtx.best_performance, "Autolykos 142.00 Mh/s · 120W");
    EXPECT_EQ(rtx.market_price_and_payback, "$499 1,2 years");
    EXPECT_EQ(rtx.efficiency, "1.18 Mh/J");
    EXPECT_EQ(rtx.revenue_24h, "$0.89");
    EXPECT_EQ(rtx.profit_24h, "$0.60");
    EXPECT_EQ(rtx.top_revenue, "ERG $0.95");
    EXPECT_EQ(rtx.top_profit, "ERG $0.66");
    EXPECT_EQ(rtx.detail_url, "https://whattomine.com/gpus/45-nvidia-geforce-rtx-3070");

    // Six cells; the first cell does not start with the name.
    EXPECT_EQ(entries[1].name, "AMD Radeon RX 6800 XT");
    EXPECT_EQ(entries[1].release, "");
    EXPECT_EQ(entries[1].profit_24h, "$0.35");
    EXPECT_EQ(entries[1].top_revenue, "");
    EXPECT_EQ(entries[1].top_profit, "");

    // Two detail links: the first one gives link and name; the ninth cell is ignored.
    EXPECT_EQ(entries[2].name, "First & Co");
    EXPECT_EQ(entries[2].release, "Second");
    EXPECT_EQ(entries[2].detail_url, "https://whattomine.com/gpus/7-first");
    EXPECT_EQ(entries[2].top_profit, "8");

    // An unfinished row is discarded by the next row; tags in capitals count the same.
    EXPECT_EQ(entries[3].name, "Upper Case");
    EXPECT_EQ(entries[3].top_revenue, "7");
    EXPECT_EQ(entries[3].top_profit, "");
    EXPECT_EQ(entries[3].detail_url, "https://whattomine.com/gpus/21-upper-case");
}

TEST(GpuRankingHtml, UnclosedCellsAndLinksBehaveLikeWrittenTags) {
    // The second <td> starts a fresh cell without keeping the first; the link stays open until
    // its end tag, so its text runs on into the second cell.
    const auto entries = parse_gpu_ranking_html(
        page("<tr data-test=\"gpu-row\"><td>lost<td><a href=\"/gpus/3-x\">Card</td>"
             "<td>A</a></td><td>3</td><td>4</td><td>5</td><td>6</td><td>7</td></tr>"),
        "http://127.0.0.1:9/wtm/gpus");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Card A");
    EXPECT_EQ(entries[0].release, "");
    EXPECT_EQ(entries[0].best_performance, "A");
    EXPECT_EQ(entries[0].top_revenue, "7");
    EXPECT_EQ(entries[0].detail_url, "http://127.0.0.1:9/gpus/3-x");
}

TEST(GpuRankingHtml, EveryWrittenEndTagCountsWhateverIsLeftOpen) {
    // Elements left open inside a row or a link make the parser drop later end tags; the reader
    // still sees the cell, row and link end where the page writes them.
    struct Case {
        const char* inside_cell_2;
        const char* inside_link;
    };
    const Case cases[] = {
        {"<table>", ""},        {"<thead>", ""},   {"<tbody>", ""},
        {"<table><tbody>", ""}, {"", "<div>2020"}, {"", "<div><span>2020"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.inside_cell_2) + c.inside_link);
        const std::string first =
            std::string("<tr data-test=\"gpu-row\"><td><a href=\"/gpus/2-card\">Card") +
            c.inside_link + "</a> Jan</td><td>2" + c.inside_cell_2 +
            "</td><td>3</td><td>4</td><td>5</td><td>6</td></tr>";
        const auto entries = parse_gpu_ranking_html(page(first + row("Next", 6, "3-next")), BASE);
        ASSERT_EQ(entries.size(), 2u);
        const std::string name = *c.inside_link != '\0' ? "Card 2020" : "Card";
        EXPECT_EQ(entries[0].name, name);
        EXPECT_EQ(entries[0].release, "Jan");
        EXPECT_EQ(entries[0].best_performance, "2");
        EXPECT_EQ(entries[0].market_price_and_payback, "3");
        EXPECT_EQ(entries[0].profit_24h, "6");
        EXPECT_EQ(entries[0].top_revenue, "");
        EXPECT_EQ(entries[1].name, "Next");
    }
}

std::string row_with_second_cell(const std::string& cell, const std::string& name_html = "Card") {
    return "<tr data-test=\"gpu-row\"><td><a href=\"/gpus/5-card\">" + name_html +
           "</a> 2020</td><td>" + cell + "</td><td>3</td><td>4</td><td>5</td><td>6</td></tr>\n";
}

TEST(GpuRankingHtml, EveryWrittenTagEndsATextPiece) {
    // The parser closes an inline element itself when a block element opens inside it; the
    // end tag written later must still separate the texts around it.
    const std::pair<const char*, const char*> cases[] = {
        {"<small><img src=x><i><p>RX</p></i><div>GeForce·</div>580</small>&#x41;",
         "RX GeForce· 580 A"},
        {"<small>580</small>B", "580 B"},
        {"<div>G</div>580B", "G 580B"},
        {"<i><p>RX</p></i>580", "RX 580"},
        {"<b><i>x<p>y</p>z</i></b>w", "x y z w"},
        {"<span>a<div>b</div>c</span>d", "a b c d"},
        {"<small>1<p>2</p></small>3", "1 2 3"},
        {"<em>1<ul><li>2</li></ul>3</em>4", "1 2 3 4"},
        {"a</p>b", "a b"},
        {"a</br>b", "a b"},
        {"a<body>x</body>y", "a x y"},
        {"a<!-- note -->b", "a b"},
        // Character references are part of their text piece.
        {"GeForce&middot;3070&#x41;&amp;B", "GeForce·3070A&B"},
        {"  142&#x20;Mh/s \n", "142 Mh/s"},
    };
    for (const auto& [cell, text] : cases) {
        SCOPED_TRACE(cell);
        const auto entries = parse_gpu_ranking_html(page(row_with_second_cell(cell)), BASE);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].best_performance, text);
        EXPECT_EQ(entries[0].market_price_and_payback, "3");
    }
    // The same inside the card's link: the name and the release around it.
    const auto entries = parse_gpu_ranking_html(
        page(row_with_second_cell("2", "<small>RX<p>580</p></small>XT")), BASE);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "RX 580 XT");
    EXPECT_EQ(entries[0].release, "2020");
}

// Random cells of well-nested markup, built like the real page's, with the expected text made
// from the generator's own text pieces: every tag between two texts separates them by a blank.
class MarkupGenerator {
  public:
    explicit MarkupGenerator(std::uint32_t seed) : random_(seed) {}

    // Markup and its expected text; `inline_only` keeps block elements out (for the link).
    std::pair<std::string, std::string> cell(bool inline_only) {
        html_.clear();
        pieces_.assign(1, "");
        nodes(0, inline_only);
        std::string joined;
        for (const std::string& piece : pieces_) joined += " " + piece;
        return {html_, collapse(joined)};
    }

  private:
    struct Text {
        const char* html;
        const char* text;
    };

    std::uint32_t pick(std::uint32_t n) { return random_() % n; }

    void tag(const std::string& html) {
        html_ += html;
        if (!pieces_.back().empty()) pieces_.emplace_back();
    }

    void text() {
        static constexpr Text TEXTS[] = {
            {"RX", "RX"},    {"GeForce·", "GeForce·"}, {"580", "580"},       {" 8 GB ", " 8 GB "},
            {"&#x41;", "A"}, {"&amp;", "&"},           {"Mh/s\n", "Mh/s\n"}, {"&middot;", "·"},
        };
        const Text& t = TEXTS[pick(std::size(TEXTS))];
        html_ += t.html;
        pieces_.back() += t.text;
    }

    void nodes(int depth, bool inline_only) {
        static constexpr const char* INLINE[] = {"small", "i", "span", "b", "em", "strong"};
        static constexpr const char* BLOCK[] = {"p", "div"};
        const std::uint32_t count = 1 + pick(4);
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t kind = depth >= 3 ? 0 : pick(inline_only ? 3 : 5);
            if (kind == 0) {
                text();
            } else if (kind == 1) {
                tag(pick(2) == 0 ? "<img src=x>" : "<br>");
            } else {
                const char* name =
                    kind == 4 ? BLOCK[pick(std::size(BLOCK))] : INLINE[pick(std::size(INLINE))];
                tag(std::string("<") + name + ">");
                nodes(depth + 1, inline_only);
                tag(std::string("</") + name + ">");
            }
        }
    }

    static std::string collapse(const std::string& text) {
        std::string out;
        std::istringstream words(text);
        for (std::string word; words >> word;) out += (out.empty() ? "" : " ") + word;
        return out;
    }

    std::mt19937 random_;
    std::string html_;
    std::vector<std::string> pieces_;
};

TEST(GpuRankingHtml, GeneratedPagesReadAsTheirTextPieces) {
    MarkupGenerator generate(22);
    for (int page_number = 0; page_number < 400; ++page_number) {
        std::string rows;
        std::vector<std::vector<std::string>> expected;
        for (int r = 0; r < 3; ++r) {
            auto [name_html, name] = generate.cell(true);
            if (name.empty()) {  // a row without a name is dropped
                name_html += "X";
                name = "X";
            }
            rows += "<tr data-test=\"gpu-row\"><td><a href=\"/gpus/" + std::to_string(r) + "\">" +
                    name_html + "</a></td>";
            expected.push_back({name});
            for (int c = 2; c <= 8; ++c) {
                const auto [html, text] = generate.cell(false);
                rows += "<td>" + html + "</td>";
                expected.back().push_back(text);
            }
            rows += "</tr>\n";
        }
        const std::string html = page(rows);
        SCOPED_TRACE(html);
        const auto entries = parse_gpu_ranking_html(html, BASE);
        ASSERT_EQ(entries.size(), expected.size());
        for (std::size_t r = 0; r < entries.size(); ++r) {
            const GpuRankingEntry& e = entries[r];
            const std::vector<std::string>& want = expected[r];
            EXPECT_EQ(e.name, want[0]);
            EXPECT_EQ(e.release, "");
            EXPECT_EQ(std::vector<std::string>({e.best_performance, e.market_price_and_payback,
                                                e.efficiency, e.revenue_24h, e.profit_24h,
                                                e.top_revenue, e.top_profit}),
                      std::vector<std::string>(want.begin() + 1, want.end()));
        }
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(GpuRankingHtml, PagesWithoutReadableRowsFail) {
    const std::string message =
        "WhatToMine lieferte keine lesbaren GPU-Einträge. Die Webseite kann weiterhin direkt "
        "geöffnet werden.";
    for (const std::string& html :
         {std::string(), page(row("Five", 5)), page("<tr><td>x</td></tr>"),
          page("<tr data-test=\"gpu-row\"><td><a href=\"/gpus/1\"> </a></td><td>2</td><td>3</td>"
               "<td>4</td><td>5</td><td>6</td></tr>"),
          std::string("not html at all")}) {
        SCOPED_TRACE(html);
        EXPECT_EQ(test::error_of<Error>([&] { parse_gpu_ranking_html(html, BASE); }), message);
    }
}

class GpuRankingFetch : public ::testing::Test {
  protected:
    GpuRankingFetch() {
        context_.services = ServiceAddresses(
            std::map<std::string, std::string>{{"whattomine", server_.base_url() + "/wtm"}});
        // 2026-03-01 12:34:56 UTC
        context_.clock = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1772368496));
        };
    }
    GpuRankingSnapshot fetch() { return fetch_gpu_ranking(context_, 0.1, {}, 5.0); }
    void serve(std::string body, std::string content_type = "text/html; charset=utf-8",
               int status = 200, std::chrono::milliseconds delay = {}) {
        server_.set_reply("/wtm/gpus",
                          {status, std::move(body), std::move(content_type), {}, delay});
    }
    std::string fetch_error(double timeout = 5.0) {
        return test::error_of<Error>([&] { fetch_gpu_ranking(context_, 0.1, {}, timeout); });
    }

    LoopbackServer server_;
    AppContext context_;
};

TEST_F(GpuRankingFetch, RequestCarriesOnlyPriceAndFixedFilters) {
    serve(page(row("GeForce RTX 3070", 8, "45-rtx-3070")));
    const GpuRankingSnapshot snapshot = fetch_gpu_ranking(context_, 0.123456789, {}, 5.0);
    EXPECT_EQ(snapshot.source_url,
              server_.base_url() +
                  "/wtm/gpus?cost=0.123457&cost_currency=USD&sort=efficiency_desc&nvidia=true&"
                  "amd=true&filter=all");
    EXPECT_DOUBLE_EQ(snapshot.cost_usd_per_kwh, 0.123456789);
    EXPECT_EQ(snapshot.fetched_at, local_timestamp(context_.clock()));
    EXPECT_TRUE(RE2::FullMatch(snapshot.fetched_at, R"(2026-03-0[12]T\d\d:\d\d:56[+-]\d\d:\d\d)"))
        << snapshot.fetched_at;
    ASSERT_EQ(snapshot.entries.size(), 1u);
    EXPECT_EQ(snapshot.entries[0].detail_url, server_.base_url() + "/gpus/45-rtx-3070");

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query,
              "cost=0.123457&cost_currency=USD&sort=efficiency_desc&nvidia=true&amd=true&"
              "filter=all");
    EXPECT_EQ(requests[0].header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tarvelo/0.10.2");
    EXPECT_EQ(requests[0].header("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(requests[0].header("Accept-Language"), "de-DE,de;q=0.9,en;q=0.8");
    // Nothing else about the machine goes out: no further headers besides the host.
    std::set<std::string> names;
    for (const auto& [name, value] : requests[0].headers)
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
            name != "LOCAL_PORT")
            names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Accept", "Accept-Language", "Host", "User-Agent"}));
}

TEST_F(GpuRankingFetch, CharsetOfTheReplyDecidesTheDecoding) {
    // windows-1252 0x80 is the euro sign, ISO-8859-1 0xA0 a no-break space that collapses.
    serve(page(row("Caf\xE9 \x80", 6)), "text/html; charset=windows-1252");
    EXPECT_EQ(fetch().entries.at(0).name, "Café €");
    serve(page(row("R\xE4t\xA0 Card", 6)), "text/html; charset=\"ISO-8859-1\"");
    EXPECT_EQ(fetch().entries.at(0).name, "Rät Card");
    serve(page(row("\xA4 Card", 6)), "text/html; charset=ISO-8859-15");
    EXPECT_EQ(fetch().entries.at(0).name, "€ Card");
    serve(page(row("Plain", 6)), "text/html; charset=us-ascii");
    EXPECT_EQ(fetch().entries.at(0).name, "Plain");
    // No charset means UTF-8, and a charset named inside the page does not change that.
    serve("<html><head><meta charset=\"iso-8859-1\"></head><body><table>" +
              row("Grafikkarte Ä", 6) + "</table></body></html>",
          "text/html");
    EXPECT_EQ(fetch().entries.at(0).name, "Grafikkarte Ä");

    const std::string message = "Die WhatToMine-Antwort hat einen ungültigen Zeichensatz.";
    const std::pair<std::string, std::string> bad[] = {
        {page(row("x\x81", 6)), "text/html; charset=windows-1252"},
        {page(row("x\xE4", 6)), "text/html; charset=utf-8"},
        {page(row("x\xE4", 6)), "text/html; charset=ascii"},
        {page(row("x", 6)), "text/html; charset=x-user-defined"},
        {page(row("x", 6)), "text/html; charset=koi8-x"},
    };
    for (const auto& [body, type] : bad) {
        SCOPED_TRACE(type);
        serve(body, type);
        EXPECT_EQ(fetch_error(), message);
    }
}

TEST_F(GpuRankingFetch, TransportFailuresHaveTheirMessages) {
    const std::string valid = page(row("GeForce RTX 3070", 8));
    std::string exact = valid + std::string(whattomine::MAX_RESPONSE_BYTES - valid.size(), ' ');
    serve(exact);
    EXPECT_EQ(fetch().entries.size(), 1u);
    exact.push_back(' ');
    serve(exact);
    EXPECT_EQ(fetch_error(), "Die WhatToMine-Antwort ist unerwartet groß und wurde verworfen.");

    serve("Service Unavailable", "text/plain", 503);
    EXPECT_EQ(fetch_error(), "WhatToMine antwortete mit HTTP-Status 503.");

    // A page that trickles in ends at the given time, and the message names that time.
    {
        test::SlowServer slow(std::chrono::milliseconds(100), std::chrono::milliseconds(2000));
        AppContext slow_context = context_;
        slow_context.services = ServiceAddresses(
            std::map<std::string, std::string>{{"whattomine", slow.base_url() + "/trickle"}});
        EXPECT_EQ(test::error_of<Error>([&] { fetch_gpu_ranking(slow_context, 0.1, {}, 0.5); }),
                  "WhatToMine ist derzeit nicht erreichbar: " + slow.base_url().substr(7) +
                      " hat nicht innerhalb von 0,5 Sekunden geantwortet.");
    }

    // A stop asked for ends the fetch before any request.
    server_.clear_requests();
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(fetch_gpu_ranking(context_, 0.1, stopped.get_token()), CancelledError);
    EXPECT_TRUE(server_.requests().empty());

    // A price out of range fails before any request.
    server_.clear_requests();
    EXPECT_THROW(fetch_gpu_ranking(context_, 11.0, {}, 5.0), InvalidValueError);
    EXPECT_TRUE(server_.requests().empty());
}

TEST(GpuRankingCharsets, EveryLabelTheConverterKnowsIsDecoded) {
    const std::pair<const char*, std::string> decoded[] = {
        {"iso-8859-15", "\xA4"},
        {" Latin2 ", "\xB1"},
        {"utf-16", std::string("\xFF\xFE"
                               "A\0\xE4\0",
                               6)},
        {"UTF-16BE", std::string("\0A", 2)},
        {"shift_jis", "\x82\xA0"},
        {"koi8-r", "\xC1"},
        {"gb18030", "\xC4\xE3"},
        {"euc-kr", "\xB0\xA1"},
        {"windows-1251", "\xC0"},
        {"iso-8859-1", "\x80"},
        {"cp1252", "\x80"},
    };
    const char* const expected[] = {"€", "ą", "Aä", "A", "あ", "а", "你", "가", "А", "\u0080", "€"};
    for (std::size_t i = 0; i < std::size(decoded); ++i) {
        SCOPED_TRACE(decoded[i].first);
        EXPECT_EQ(decode_whattomine_body(decoded[i].second, decoded[i].first), expected[i]);
    }
    const std::pair<const char*, const char*> refused[] = {
        {"shift_jis", "\x82"},  // cut off
        {"utf-16le", "A"},      // odd length
        {"euc-jp", "\xFF\xFF"}, {"ascii", "\xE4"}, {"x-user-defined", "a"},
        {"replacement", "a"},   {"utf-7", "a"},    {"", "a"},
    };
    for (const auto& [charset, body] : refused) {
        SCOPED_TRACE(charset);
        EXPECT_EQ(test::error_of<WhatToMineError>([&] { decode_whattomine_body(body, charset); }),
                  "Die WhatToMine-Antwort hat einen ungültigen Zeichensatz.");
    }
}

TEST(GpuNames, Normalisation) {
    const std::pair<const char*, const char*> cases[] = {
        {"NVIDIA GeForce RTX 3070 Ti", "geforce rtx 3070 ti"},
        {"Intel(R) UHD Graphics 630", "uhd 630"},
        {"AMD Radeon RX 6800 XT", "radeon rx 6800 xt"},
        {"Advanced Micro Devices, Inc. [AMD/ATI] Navi 21", "inc ati navi 21"},
        {"NVIDIA Corporation", ""},
        {"Intel(TM) Arc(tm) A770 Graphics Adapter", "arc a770"},
        {"nvidia_geforce", "nvidia geforce"},
        {"AMDGPU Radeon", "amdgpu radeon"},
        {"ÉAMD Radeon", "amd radeon"},
        {"GEFORCE   GTX\t1080\u00A0Ti!", "geforce gtx 1080 ti"},
        {"", ""},
    };
    for (const auto& [name, normalised] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(normalize_gpu_name(name), normalised);
    }
}

TEST(GpuNames, SimilarityRatioAgreesWithDifflib) {
    // Reference values from Python's difflib.SequenceMatcher(None, a, b).ratio().
    struct Case {
        const char* a;
        const char* b;
        double ratio;
    };
    const Case cases[] = {
        {"geforce rtx 4090", "geforce rtx 4080", 0.9375},
        {"radeon rx 580 series", "radeon rx 5800 xt", 0.7567567567567568},
        {"uhd 630", "arc a770", 0.26666666666666666},
        {"geforce gtx 1660 super", "geforce rtx 3060", 0.6842105263157895},
        {"abcd", "bcda", 0.75},
        {"radeon vii", "radeon rx 7900 xtx", 0.5},
        {"a", "b", 0.0},
        {"abab", "baba", 0.75},
        {"geforce rtx 3070 laptop gpu", "geforce rtx 3070 ti", 0.782608695652174},
        {"tesla v100 pcie 16gb", "geforce gtx 1080 ti", 0.358974358974359},
        {"xxabcxxabcyy", "abcyyxxabc", 0.45454545454545453},
        {"quadro rtx 4000", "rtx a4000", 0.6666666666666666},
        {"", "", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_DOUBLE_EQ(similarity_ratio(c.a, c.b), c.ratio);
    }
}

GpuRankingEntry entry(const char* name) {
    GpuRankingEntry e;
    e.name = name;
    e.detail_url = std::string("https://whattomine.com/gpus/") + name;
    return e;
}

TEST(GpuNames, MatchingScoresAndOrder) {
    struct Case {
        const char* local;
        const char* ranked;
        double score;  // < 0: no match
    };
    const Case cases[] = {
        {"NVIDIA GeForce RTX 3070", "GeForce RTX 3070", 1.0},
        {"NVIDIA GeForce RTX 3070", "GeForce RTX 3070 Ti", 0.96},
        {"Radeon RX 580", "Radeon RX 5800 XT", 0.96},
        {"NVIDIA GeForce RTX 4090", "GeForce RTX 4080", 0.9375},
        {"AMD Radeon RX 580 Series", "Radeon RX 5800 XT", 28.0 / 37.0},
        {"Intel(R) UHD Graphics 630", "Intel Arc A770", -1},
        {"NVIDIA Corporation", "GeForce RTX 3070", -1},
        {"", "GeForce RTX 3070", -1},
        {"GeForce RTX 3070", "NVIDIA", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.local) + " / " + c.ranked);
        const auto matches = matching_gpu_entries(c.local, {entry(c.ranked)});
        if (c.score < 0) {
            EXPECT_TRUE(matches.empty());
        } else {
            ASSERT_EQ(matches.size(), 1u);
            EXPECT_DOUBLE_EQ(matches[0].score, c.score);
            EXPECT_EQ(matches[0].entry.name, c.ranked);
        }
    }
    // ≈ 0.267 for the Intel pair: a match only below the default threshold.
    const auto low =
        matching_gpu_entries("Intel(R) UHD Graphics 630", {entry("Intel Arc A770")}, 3, 0.2);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_NEAR(low[0].score, 0.2667, 1e-4);

    // Best first; equal scores by case-folded name; equal in both keep page order.
    const std::vector<GpuRankingEntry> ranking{
        entry("geforce RTX 3070 Ti"), entry("GeForce RTX 3070 LHR"), entry("GeForce RTX 3070"),
        entry("GeForce RTX 4070"), entry("GEFORCE RTX 3070 TI")};
    const auto best = matching_gpu_entries("NVIDIA GeForce RTX 3070", ranking, 10);
    std::vector<std::string> names;
    for (const auto& m : best) names.push_back(m.entry.name + " " + std::to_string(m.score));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "GeForce RTX 3070 1.000000", "GeForce RTX 3070 LHR 0.960000",
                         "geforce RTX 3070 Ti 0.960000", "GEFORCE RTX 3070 TI 0.960000",
                         "GeForce RTX 4070 0.937500"}));
    EXPECT_EQ(matching_gpu_entries("NVIDIA GeForce RTX 3070", ranking).size(), 3u);
    for (int limit : {0, -5, 1}) {
        const auto one = matching_gpu_entries("NVIDIA GeForce RTX 3070", ranking, limit);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].entry.name, "GeForce RTX 3070");
    }
}

}  // namespace
}  // namespace tarvelo
