#pragma once

#include "gui/report_view/report_table_view.h"
#include "reports/tabular_export.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvelo::gui {

// The comparison's report view. It owns the rows, so copying and exporting them live here.
class MinerComparisonTable : public ReportTableView {
    Q_OBJECT
  public:
    MinerComparisonTable(
        QWidget* parent, Seams& seams,
        const std::vector<std::string>& visible_columns = miner_comparison::DEFAULT_VISIBLE_COLUMNS,
        bool wrap_details = true, std::function<void()> on_state_change = {},
        std::function<void(const QString&)> on_status = {});

    void set_rows(std::vector<MinerComparisonRow> rows, const std::string& selected_key = {});
    // The selected row, else every row in display order, as tab-separated text with headings.
    void copy_selection();
    // Every row in display order, of the visible columns, into a file the user chooses.
    void export_rows(const std::string& kind);
    const std::vector<MinerComparisonRow>& rows() const { return rows_; }

  protected:
    std::vector<DetailLine> detail_lines(int inserted) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void open_link_at(const QModelIndex& index);
    std::vector<Record> records(bool only_selected) const;

    std::function<void(const QString&)> on_status_;
    std::vector<MinerComparisonRow> rows_;
};

}  // namespace tarvelo::gui
