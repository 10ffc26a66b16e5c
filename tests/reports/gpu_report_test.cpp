/*
 * Checks how build_gpu_report_rows turns ranking entries into report rows. The best-performance
 * text is split into hashrate, algorithm and power, dollar texts become numbers, release texts
 * become sort keys, and a local GPU name marks matching rows. Each test builds entries with the
 * entry helper and reads the rows only through their fields and the display_value and sort_value
 * column lookups. Both lookups throw LookupError for unknown keys. A sort helper mimics the table
 * view so expected orders can be written as name lists, and the last test pins the column table
 * and its key index.
 */
#include "reports/gpu_report.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarvelo {
namespace {

// Builds a ranking entry with only the fields a test cares about. The optional texts default to
// empty, which later tests show as a dash with no sort value.
GpuRankingEntry entry(std::string name, std::string release, std::string best,
                      std::string detail_url = "", std::string efficiency = "",
                      std::string revenue = "", std::string profit = "") {
    GpuRankingEntry e;
    e.name = std::move(name);
    e.release = std::move(release);
    e.best_performance = std::move(best);
    e.efficiency = std::move(efficiency);
    e.revenue_24h = std::move(revenue);
    e.profit_24h = std::move(profit);
    e.detail_url = std::move(detail_url);
    return e;
}

// One expected parse of a best-performance text. hashrate_value is in H/s after unit scaling and
// power is in watts. power_cell is the power column's display text, which prints a decimal point
// even where the input used a comma.
struct PerformanceCase {
    std::string text;
    std::string algorithm;
    std::string hashrate;
    std::optional<double> hashrate_value;
    std::optional<double> power;
    std::string power_cell;
};

TEST(GpuReport, BestPerformanceForms) {
    // Units are matched without regard to case from h/s up to EH/s, and a decimal comma is
    // accepted. The hashrate cell is rebuilt as number, one blank, unit, so 1,5MH/S becomes 1,5
    // MH/S.
    const PerformanceCase cases[] = {
        {"28.5 Mh/s KawPow · 220W", "KawPow", "28.5 Mh/s", 28.5e6, 220, "220"},
        {"  1,5MH/S   Eth    hash ·230w  ", "Eth hash", "1,5 MH/S", 1.5e6, 230, "230"},
        {"2 ph/s X · 1W", "X", "2 ph/s", 2e15, 1, "1"},
        {"3 EH/s Y · 5W", "Y", "3 EH/s", 3e18, 5, "5"},
        {"950 h/s RandomX · 72,5W", "RandomX", "950 h/s", 950, 72.5, "72.5"},
        // No-break and thin spaces count as white space and collapse like blanks.
        {"4\u00A0Gh/s\u00A0Eth\u2009\u2009hash\u00A0·\u00A05W", "Eth hash", "4 Gh/s", 4e9, 5, "5"},
        // Only the last middle dot separates the power.
        {"120 kh/s Algo · Dot · 80W", "Algo · Dot", "120 kh/s", 120e3, 80, "80"},
        // Other forms keep the whole text as hashrate and give no values.
        {" 950 kh/s Foo ", "", "950 kh/s Foo", std::nullopt, std::nullopt, "–"},
        {"1.2,3 Mh/s A · 10W", "", "1.2,3 Mh/s A · 10W", std::nullopt, std::nullopt, "–"},
        {"10 Mh/s A · 10 W", "", "10 Mh/s A · 10 W", std::nullopt, std::nullopt, "–"},
        {"10 Zh/s A · 10W", "", "10 Zh/s A · 10W", std::nullopt, std::nullopt, "–"},
        // Beyond the double range a number is infinite, below it zero, as a decimal parser reads.
        {"1" + std::string(400, '0') + " h/s A · 1W", "A", "1" + std::string(400, '0') + " h/s",
         INFINITY, 1, "1"},
        {"0." + std::string(400, '0') + "1 h/s A · 1W", "A", "0." + std::string(400, '0') + "1 h/s",
         0.0, 1, "1"},
    };
    std::vector<GpuRankingEntry> entries;
    // All cases go through one call, so row i must come from case i and rank must count from one
    // in input order.
    for (const auto& c : cases) entries.push_back(entry("GPU", "", c.text));
    const auto rows = build_gpu_report_rows(entries);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& c = cases[i];
        const auto& row = rows[i];
        SCOPED_TRACE(c.text);
        EXPECT_EQ(row.rank, static_cast<int>(i + 1));
        EXPECT_EQ(row.algorithm, c.algorithm);
        EXPECT_EQ(row.hashrate, c.hashrate);
        EXPECT_EQ(row.hashrate_value, c.hashrate_value);
        EXPECT_EQ(row.power_watts, c.power);
        EXPECT_EQ(row.display_value("power"), c.power_cell);
        EXPECT_EQ(row.display_value("algorithm"), c.algorithm.empty() ? "–" : c.algorithm);
        EXPECT_EQ(row.display_value("hashrate"), c.hashrate);
    }
    // An empty performance text has no hashrate at all: it shows a dash and has no sort value,
    // unlike the unparsed forms above, which keep their text.
    const auto empty = build_gpu_report_rows({entry("GPU", "", "")});
    EXPECT_EQ(empty.front().display_value("hashrate"), "–");
    EXPECT_FALSE(empty.front().sort_value("hashrate").has_value());
}

TEST(GpuReport, DollarAmounts) {
    // The first dollar sign starts the amount and text before it is ignored. A minus may precede
    // the sign with blanks between, but a minus after it is refused. Thousands commas are dropped,
    // a trailing point is allowed and anything after the number is ignored; without a dollar sign
    // there is no value.
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"-$1,234.56", -1234.56},
        {"$0.45", 0.45},
        {"$-1.00", std::nullopt},
        {"0.45", std::nullopt},
        {"", std::nullopt},
        {"- $ 2", -2.0},
        {"$12.", 12.0},
        {"$1.23/W · $4.56", 1.23},
        {"Profit: $ 1,000,000", 1e6},
        {"$1" + std::string(400, '0'), INFINITY},
        {"-$1" + std::string(400, '0'), -INFINITY},
        {"$0." + std::string(400, '0') + "1", 0.0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(dollar_amount(text), value) << text;

    // Efficiency, revenue and profit go through the same dollar rule, so the per-MH efficiency
    // text yields 0.12; the second row has none of these and no release date.
    const auto rows = build_gpu_report_rows(
        {entry("GPU", "", "", "", "$0.12/MH", "$3.50", "-$0.25"), entry("GPU", "", "")});
    EXPECT_EQ(rows[0].efficiency_value, 0.12);
    EXPECT_EQ(rows[0].revenue_usd, 3.5);
    EXPECT_EQ(rows[0].profit_usd, -0.25);
    EXPECT_EQ(rows[0].display_value("profit"), "-$0.25");
    EXPECT_EQ(rows[0].sort_value("profit"), SortValue(-0.25));
    // Missing money and release fields behave alike: a dash for display and no sort value.
    for (const char* key : {"efficiency", "revenue", "profit", "release"}) {
        EXPECT_EQ(rows[1].display_value(key), "–") << key;
        EXPECT_FALSE(rows[1].sort_value(key).has_value()) << key;
    }
}

// Ascending sort with cells without value at the bottom, as the table view sorts.
std::vector<std::string> sorted_names(const std::vector<GpuReportRow>& rows,
                                      std::string_view column) {
    // Pointers are sorted instead of rows, and stable_sort keeps input order among equal values
    // and among all rows without a value; the expected orders rely on that.
    std::vector<const GpuReportRow*> order;
    for (const auto& r : rows) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [&](const auto* a, const auto* b) {
        const auto va = a->sort_value(column), vb = b->sort_value(column);
        // If either side lacks a value, a comes first only when it has one and b has none, so two
        // empty cells compare equal.
        if (!va || !vb) return va.has_value() && !vb.has_value();
        return *va < *vb;
    });
    std::vector<std::string> names;
    for (const auto* r : order) names.push_back(r->entry.name);
    return names;
}

TEST(GpuReport, ReleaseAndUnparsedRowsSortAsDescribed) {
    // The entries mix parsed and unparsed texts. Lower-case beta must sort before Gamma, which
    // shows that algorithm keys are case-folded, and the two Alpha rows keep input order.
    const auto rows = build_gpu_report_rows({
        entry("a", "Q1 2021", "10 Mh/s Zeta · 100W"),
        entry("b", "", "1 Gh/s Alpha · 50W"),
        entry("c", "Feb 2021", "Ohne Angabe"),
        entry("d", "jan  2021", "5 kh/s beta · 300W"),
        entry("e", "Dec 2020", "3 Mh/s Alpha · 70W"),
        entry("f", "Sept 2021", "2 Mh/s Gamma · 60W"),
    });
    // A month-year text gives (0, year times twelve plus month), so December sits just below the
    // next January. Month names are read without regard to case and with several blanks before the
    // year. Other texts, Sept among them, give (1, lower-cased text) and sort after every date, q
    // before s; the empty release comes last.
    EXPECT_EQ(sorted_names(rows, "release"),
              (std::vector<std::string>{"e", "d", "c", "a", "f", "b"}));
    // An unparsed algorithm is the empty text: a value that sorts first.
    EXPECT_EQ(sorted_names(rows, "algorithm"),
              (std::vector<std::string>{"c", "b", "e", "d", "f", "a"}));
    // Hashrates compare in H/s across algorithms; the unparsed row goes last.
    EXPECT_EQ(sorted_names(rows, "hashrate"),
              (std::vector<std::string>{"d", "f", "e", "a", "b", "c"}));
    // Power sorts by watts, 50 up to 300, and the row whose text could not be parsed has no power
    // and goes last.
    EXPECT_EQ(sorted_names(rows, "power"),
              (std::vector<std::string>{"b", "f", "e", "a", "d", "c"}));
    // The unparsed row still shows its original text in the hashrate cell.
    EXPECT_EQ(rows[2].display_value("hashrate"), "Ohne Angabe");
    EXPECT_EQ(rows[1].display_value("release"), "–");
    EXPECT_EQ(release_sort_value(" Jan 2021 "),
              SortValue(std::pair<int, SortScalar>(0, 2021 * 12.0 + 1)));
    // Unicode white space separates and surrounds a release date like a blank.
    EXPECT_EQ(release_sort_value("\u3000Mar\u00A02021\u2003"),
              SortValue(std::pair<int, SortScalar>(0, 2021 * 12.0 + 3)));
    // A text that is not a date is lower-cased beyond ASCII, so the capital umlaut becomes its
    // small form.
    EXPECT_EQ(release_sort_value("Ä 2021"),
              SortValue(std::pair<int, SortScalar>(1, std::string("ä 2021"))));
    // The rank sort value is a double, while its display is the plain integer.
    EXPECT_EQ(rows[0].sort_value("rank"), SortValue(1.0));
    EXPECT_EQ(rows[0].display_value("rank"), "1");
    EXPECT_THROW(rows[0].display_value("nope"), LookupError);
    EXPECT_THROW(rows[0].sort_value("nope"), LookupError);
}

TEST(GpuReport, LocalGpuMarksEveryRowOfItsBestDetailPage) {
    const std::string rtx3070 = "https://whattomine.com/gpus/48-nvidia-geforce-rtx-3070";
    const std::vector<GpuRankingEntry> entries = {
        entry("GeForce RTX 3070 Ti", "Jun 2021", "", "https://whattomine.com/gpus/61-x"),
        entry("GeForce RTX 3070", "Oct 2020", "", rtx3070),
        entry("Radeon RX 580", "Apr 2017", "", "https://whattomine.com/gpus/27-amd-radeon-rx-580"),
        entry("RTX 3070 LHR", "May 2021", "", rtx3070),
    };
    // The local name matches the plain 3070 entry best. Every entry linking to that entry's detail
    // page gets score 1.0, so the LHR row is marked too, while the Ti row, with its own page, is
    // not.
    const auto rows = build_gpu_report_rows(entries, "NVIDIA GeForce RTX 3070");
    EXPECT_FALSE(rows[0].local_match_score.has_value());
    EXPECT_EQ(rows[1].local_match_score, 1.0);
    EXPECT_FALSE(rows[2].local_match_score.has_value());
    EXPECT_EQ(rows[3].local_match_score, 1.0);

    // An empty local name, or one that matches no entry, marks no row.
    for (const char* name : {"", "Intel(R) UHD Graphics 630"}) {
        for (const auto& row : build_gpu_report_rows(entries, name))
            EXPECT_FALSE(row.local_match_score.has_value()) << name << " / " << row.entry.name;
    }
}

TEST(GpuReport, ColumnsInTableOrder) {
    const std::vector<std::string> expected{
        "rank | Rang | 54 | 46 | right",
        "name | GPU-Modell | 205 | 130 | left",
        "release | Einführung | 88 | 72 | left",
        "algorithm | Algorithmus | 112 | 88 | left",
        "hashrate | Hashrate | 105 | 85 | right",
        "power | Leistung W | 88 | 76 | right",
        "efficiency | Effizienz | 132 | 100 | right",
        "revenue | Umsatz 24 h | 104 | 88 | right",
        "profit | Gewinn 24 h | 104 | 88 | right",
    };
    // Renders a column spec as key, title, width, minimum width and anchor, so whole tables
    // compare as string lists.
    const auto line = [](const ColumnSpec& c) {
        return c.key + " | " + c.title + " | " + std::to_string(c.width) + " | " +
               std::to_string(c.minimum) + " | " +
               (c.anchor == ColumnAnchor::left ? "left" : "right");
    };
    std::vector<std::string> in_order, by_key, keys;
    for (const auto& column : gpu_report::COLUMNS) in_order.push_back(line(column));
    for (const auto& text : expected) {
        // The key is the text up to the first blank; looking it up in COLUMN_BY_KEY must give the
        // same spec as the ordered list.
        keys.push_back(text.substr(0, text.find(' ')));
        by_key.push_back(line(gpu_report::COLUMN_BY_KEY.at(keys.back())));
    }
    EXPECT_EQ(in_order, expected);
    EXPECT_EQ(by_key, expected);
    // Equal sizes show the index holds no key beyond the nine listed, and all nine are visible by
    // default in table order.
    EXPECT_EQ(gpu_report::COLUMN_BY_KEY.size(), expected.size());
    EXPECT_EQ(gpu_report::DEFAULT_VISIBLE_COLUMNS, keys);
}

}  // namespace
}  // namespace tarvelo
