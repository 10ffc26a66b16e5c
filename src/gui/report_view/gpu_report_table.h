#pragma once

#include "data_sources/whattomine_data.h"
#include "gui/report_view/report_table_view.h"
#include "reports/gpu_report.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::gui {

// The GPU ranking's report view.
class GpuReportTable : public ReportTableView {
    Q_OBJECT
  public:
    GpuReportTable(QWidget* parent, Seams& seams,
                   const std::vector<std::string>& visible_columns = {}, bool wrap_details = true,
                   std::function<void()> on_state_change = {});

    // Returns the local-match row, the last one when several match.
    std::optional<GpuReportRow> set_entries(const std::vector<GpuRankingEntry>& entries,
                                            std::string_view local_gpu_name = "");
    const std::vector<GpuReportRow>& rows() const { return rows_; }

  protected:
    std::vector<DetailLine> detail_lines(int inserted) const override;

  private:
    std::vector<GpuReportRow> rows_;
};

// A whole-number percentage of a score, the exact double rounded half to even ("62%" for 0.625).
QString score_percent(double score);

}  // namespace tarvelo::gui
