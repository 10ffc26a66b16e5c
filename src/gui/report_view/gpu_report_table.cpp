#include "gui/report_view/gpu_report_table.h"

#include "common/numbers.h"
#include "gui/support/qt_text.h"
#include "reports/report_formats.h"

#include <charconv>

namespace tarvelo::gui {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

QString score_percent(double score) {
    // Rounded at two decimals of the score itself: multiplying by 100 first can turn a value just
    // below a tie (0.015) into an exact tie and round it the wrong way.
    std::string digits = format_fixed(score, 2);
    std::erase(digits, '.');
    long long hundredths = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), hundredths).ec != std::errc())
        return qstring(german_number(score * 100.0, 0)) + u8("%");  // inf or nan
    return qstring(german_number(static_cast<double>(hundredths), 0)) + u8("%");
}

namespace {

ReportViewLook gpu_look() {
    ReportViewLook look;
    look.columns = &gpu_report::COLUMNS;
    look.default_visible = gpu_report::DEFAULT_VISIBLE_COLUMNS;
    look.kept_column = "name";
    look.initial_sort = "rank";
    look.surplus_column = "name";
    look.width_cap = 285;
    look.samples_in_insertion_order = true;
    look.table_rows = 7;
    look.row_height = 24;
    look.detail_lines = 4;
    look.wrap_gap = 10;
    look.toolbar_space_below = 5;
    look.detail_title = u8("Details zum ausgewählten GPU-Eintrag");
    look.initial_message = u8("Noch keine WhatToMine-Daten geladen.");
    return look;
}

constexpr const char* HINT = "Spaltenköpfe anklicken, um zu sortieren.";

}  // namespace

GpuReportTable::GpuReportTable(QWidget* parent, Seams& seams,
                               const std::vector<std::string>& visible_columns, bool wrap_details,
                               std::function<void()> on_state_change)
    : ReportTableView(parent, gpu_look(), seams, visible_columns, wrap_details,
                      std::move(on_state_change)) {
    finish_toolbar(u8(HINT), 12);
}

std::optional<GpuReportRow> GpuReportTable::set_entries(const std::vector<GpuRankingEntry>& entries,
                                                        std::string_view local_gpu_name) {
    auto rows = build_gpu_report_rows(entries, local_gpu_name);
    std::vector<ReportRowData> data;
    std::optional<GpuReportRow> local;
    int target = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ReportRowData item;
        for (const auto& column : gpu_report::COLUMNS) {
            item.cells << qstring(row.display_value(column.key));
            item.sort_values.push_back(row.sort_value(column.key));
        }
        const bool negative = row.profit_usd.value_or(0.0) < 0;
        if (row.local_match_score) {
            item.style = negative ? RowStyle::selected_negative : RowStyle::selected;
            local = row;
            if (target < 0) target = static_cast<int>(i);
        } else if (negative) {
            item.style = RowStyle::negative;
        } else if (row.rank % 2 == 0) {
            item.style = RowStyle::even;
        }
        data.push_back(std::move(item));
    }
    rows_ = std::move(rows);
    fill(std::move(data), target);
    return local;
}

std::vector<DetailLine> GpuReportTable::detail_lines(int inserted) const {
    const auto& row = rows_[static_cast<std::size_t>(inserted)];
    const auto& e = row.entry;
    const auto or_missing = [](const std::string& text) {
        return text.empty() ? std::string("nicht angegeben") : text;
    };
    std::vector<DetailLine> lines;
    QString first = qstring(or_missing(e.name));
    if (!e.release.empty()) first += u8(" · ") + qstring(e.release);
    if (row.local_match_score)
        first += u8(" · Lokaler Modelltreffer: ") + score_percent(*row.local_match_score);
    lines.push_back({first, {}, false});
    const auto add = [&](const std::string& text) { lines.push_back({qstring(text), {}, false}); };
    add("Referenzwert: " + or_missing(e.best_performance));
    add("Effizienz: " + or_missing(e.efficiency) + " · Umsatz 24 h: " + or_missing(e.revenue_24h) +
        " · Gewinn 24 h: " + or_missing(e.profit_24h));
    lines.push_back({u8("Detailseite: "), qstring(e.detail_url), true});
    add("Marktpreis/Amortisation: " + or_missing(e.market_price_and_payback));
    add("Top-Coins nach Umsatz: " + or_missing(e.top_revenue));
    add("Top-Coins nach Gewinn: " + or_missing(e.top_profit));
    return lines;
}

}  // namespace tarvelo::gui
