#pragma once

#include "data_sources/whattomine_data.h"
#include "reports/miner_comparison.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

namespace gpu_report {

extern const std::vector<ColumnSpec> COLUMNS;
extern const std::map<std::string, ColumnSpec, std::less<>> COLUMN_BY_KEY;
extern const std::vector<std::string> DEFAULT_VISIBLE_COLUMNS;

}  // namespace gpu_report

// One card of the GPU ranking with the values read from its texts.
struct GpuReportRow {
    int rank = 0;  // 1-based position in the ranking as fetched
    GpuRankingEntry entry;
    std::string algorithm;  // empty when the best-performance text has another form
    std::string hashrate;   // "{amount} {unit}" as written, else the whole text trimmed
    std::optional<double> hashrate_value;  // H/s
    std::optional<double> power_watts;
    std::optional<double> efficiency_value;
    std::optional<double> revenue_usd;
    std::optional<double> profit_usd;         // negative for a loss
    std::optional<double> local_match_score;  // set on the rows of the local GPU's best match

    // Both throw LookupError for a key that is not a GPU report column.
    std::string display_value(std::string_view key) const;
    std::optional<SortValue> sort_value(std::string_view key) const;
};

// One row per entry, in the given order. Rows sharing the detail page of the best match for
// `local_gpu_name` carry its score.
std::vector<GpuReportRow> build_gpu_report_rows(const std::vector<GpuRankingEntry>& entries,
                                                std::string_view local_gpu_name = "");

// The first "$" amount in a text, "-$1,234.56" giving -1234.56; empty when there is none.
std::optional<double> dollar_amount(std::string_view text);

// (0, year × 12 + month) for "Jan 2021", (1, case-folded text) for other texts, empty when blank.
std::optional<SortValue> release_sort_value(std::string_view release);

}  // namespace tarvelo
