#include "reports/gpu_report.h"

#include "common/errors.h"
#include "common/german_numbers.h"
#include "common/numbers.h"
#include "common/text.h"

#include <re2/re2.h>

#include <array>
#include <charconv>
#include <cmath>

namespace tarvelo {

namespace gpu_report {

const std::vector<ColumnSpec> COLUMNS{
    {"rank", "Rang",
     "Position in der von WhatToMine gelieferten Effizienzsortierung. Anklicken zum Sortieren.", 54,
     46, ColumnAnchor::right},
    {"name", "GPU-Modell",
     "Grafikkartenmodell laut WhatToMine. Anklicken zum alphabetischen Sortieren.", 205, 130,
     ColumnAnchor::left},
    {"release", "Einführung",
     "Monat und Jahr der Markteinführung laut WhatToMine. Anklicken zum Sortieren.", 88, 72,
     ColumnAnchor::left},
    {"algorithm", "Algorithmus",
     "Algorithmus des aktuell besten typischen Referenzwerts. Anklicken zum Sortieren.", 112, 88,
     ColumnAnchor::left},
    {"hashrate", "Hashrate",
     "Typische WhatToMine-Hashrate für den angezeigten Algorithmus. Anklicken zum Sortieren.", 105,
     85, ColumnAnchor::right},
    {"power", "Leistung W",
     "Typische Leistungsaufnahme der GPU in Watt. Anklicken zum numerischen Sortieren.", 88, 76,
     ColumnAnchor::right},
    {"efficiency", "Effizienz",
     "WhatToMine-Effizienz beim gewählten Strompreis. Anklicken zum numerischen Sortieren.", 132,
     100, ColumnAnchor::right},
    {"revenue", "Umsatz 24 h",
     "Geschätzter Bruttoumsatz in USD pro 24 Stunden. Anklicken zum numerischen Sortieren.", 104,
     88, ColumnAnchor::right},
    {"profit", "Gewinn 24 h",
     "Geschätzter Gewinn nach Stromkosten in USD pro 24 Stunden. Anklicken zum numerischen "
     "Sortieren.",
     104, 88, ColumnAnchor::right},
};

const std::map<std::string, ColumnSpec, std::less<>> COLUMN_BY_KEY = [] {
    std::map<std::string, ColumnSpec, std::less<>> map;
    for (const auto& column : COLUMNS) map.emplace(column.key, column);
    return map;
}();

const std::vector<std::string> DEFAULT_VISIBLE_COLUMNS = [] {
    std::vector<std::string> keys;
    for (const auto& column : COLUMNS) keys.push_back(column.key);
    return keys;
}();

}  // namespace gpu_report

namespace {

const std::string DASH = "–";

// White space in the Unicode sense (as is_unicode_space); RE2's \s knows only ASCII.
const std::string WS =
    "[\\t\\n\\x{0B}\\f\\r \\x{1C}-\\x{1F}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
    "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";

// amount, unit, algorithm up to the last middle dot that only the power follows, power in watts.
const RE2& best_performance_pattern() {
    static const RE2 pattern("(?i)" + WS + "*([0-9.,]+)" + WS + "*([kmgtpe]?h/s)" + WS + "+(.+?)" +
                             WS + "*\xC2\xB7" + WS + "*([0-9.,]+)w" + WS + "*");
    return pattern;
}

const RE2& dollar_pattern() {
    static const RE2 pattern("(-)?" + WS + "*\\$" + WS + "*([0-9][0-9,]*(?:\\.[0-9]+)?)");
    return pattern;
}

const RE2& release_pattern() {
    static const RE2 pattern("([A-Za-z]{3})" + WS + "+([0-9]{4})");
    return pattern;
}

constexpr std::array<std::string_view, 12> MONTHS = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};

double unit_factor(std::string_view unit_lower) {
    switch (unit_lower.front()) {
        case 'k':
            return 1e3;
        case 'm':
            return 1e6;
        case 'g':
            return 1e9;
        case 't':
            return 1e12;
        case 'p':
            return 1e15;
        case 'e':
            return 1e18;
        default:
            return 1.0;
    }
}

// The text as a real with commas read as decimal points; empty when it is not one number.
std::optional<double> decimal_comma_number(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    return read_decimal(text);
}

std::string collapse_space(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (char32_t c : decode_utf8(text)) {
        if (is_unicode_space(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        append_utf8(out, c);
    }
    return out;
}

void read_best_performance(const std::string& text, GpuReportRow& row) {
    std::string amount, unit, algorithm, power;
    if (RE2::FullMatch(text, best_performance_pattern(), &amount, &unit, &algorithm, &power)) {
        const auto amount_value = decimal_comma_number(amount);
        const auto power_value = decimal_comma_number(power);
        // Texts such as "1.2,3" or "." are no numbers: the entry then has an unknown form.
        if (amount_value && power_value) {
            row.algorithm = collapse_space(algorithm);
            row.hashrate = amount + " " + unit;
            row.hashrate_value = *amount_value * unit_factor(to_lower(unit));
            row.power_watts = *power_value;
            return;
        }
    }
    row.hashrate = trim(text);
}

std::optional<SortValue> number_key(std::optional<double> value) {
    if (!value || std::isnan(*value)) return std::nullopt;
    return SortValue(*value);
}

std::string text_or_dash(const std::string& text) { return text.empty() ? DASH : text; }

[[noreturn]] void unknown_column(std::string_view key) {
    throw LookupError("Die Tabellenspalte „" + std::string(key) + "“ ist unbekannt.",
                      std::string(key));
}

}  // namespace

std::optional<double> dollar_amount(std::string_view text) {
    std::string minus, number;
    re2::StringPiece input(text.data(), text.size());
    if (!RE2::FindAndConsume(&input, dollar_pattern(), &minus, &number)) return std::nullopt;
    std::string digits;
    for (char c : number)
        if (c != ',') digits.push_back(c);
    const double value = read_decimal(digits).value_or(0.0);
    return minus.empty() ? value : -value;
}

std::optional<SortValue> release_sort_value(std::string_view release) {
    const std::string text = trim(release);
    if (text.empty()) return std::nullopt;
    std::string month, year;
    if (RE2::FullMatch(text, release_pattern(), &month, &year)) {
        const std::string lower = ascii_lower(month);
        for (std::size_t i = 0; i < MONTHS.size(); ++i) {
            if (MONTHS[i] == lower) {
                const double months = std::stoi(year) * 12.0 + static_cast<double>(i + 1);
                return SortValue(std::pair<int, SortScalar>(0, months));
            }
        }
    }
    return SortValue(std::pair<int, SortScalar>(1, casefold(text)));
}

std::vector<GpuReportRow> build_gpu_report_rows(const std::vector<GpuRankingEntry>& entries,
                                                std::string_view local_gpu_name) {
    const auto best = matching_gpu_entries(local_gpu_name, entries, 1);
    std::vector<GpuReportRow> rows;
    rows.reserve(entries.size());
    int rank = 0;
    for (const GpuRankingEntry& entry : entries) {
        GpuReportRow row;
        row.rank = ++rank;
        row.entry = entry;
        read_best_performance(entry.best_performance, row);
        row.efficiency_value = dollar_amount(entry.efficiency);
        row.revenue_usd = dollar_amount(entry.revenue_24h);
        row.profit_usd = dollar_amount(entry.profit_24h);
        if (!best.empty() && entry.detail_url == best.front().entry.detail_url)
            row.local_match_score = best.front().score;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string GpuReportRow::display_value(std::string_view column) const {
    if (column == "rank") return std::to_string(rank);
    if (column == "name") return entry.name;
    if (column == "release") return text_or_dash(entry.release);
    if (column == "algorithm") return text_or_dash(algorithm);
    if (column == "hashrate")
        return text_or_dash(hashrate.empty() ? entry.best_performance : hashrate);
    if (column == "power") return power_watts ? format_general(*power_watts, 6) : DASH;
    if (column == "efficiency") return text_or_dash(entry.efficiency);
    if (column == "revenue") return text_or_dash(entry.revenue_24h);
    if (column == "profit") return text_or_dash(entry.profit_24h);
    unknown_column(column);
}

std::optional<SortValue> GpuReportRow::sort_value(std::string_view column) const {
    if (column == "rank") return SortValue(static_cast<double>(rank));
    if (column == "name") return SortValue(casefold(entry.name));
    if (column == "release") return release_sort_value(entry.release);
    if (column == "algorithm") return SortValue(casefold(algorithm));
    if (column == "hashrate") return number_key(hashrate_value);
    if (column == "power") return number_key(power_watts);
    if (column == "efficiency") return number_key(efficiency_value);
    if (column == "revenue") return number_key(revenue_usd);
    if (column == "profit") return number_key(profit_usd);
    unknown_column(column);
}

}  // namespace tarvelo
