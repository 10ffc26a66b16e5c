#pragma once

#include "reports/miner_comparison.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace tarvelo::gui {

// How a row is painted; set once when it is inserted and kept through every sort.
enum class RowStyle { plain, even, negative, selected, selected_negative, unavailable };

// One table row as the view keeps it: every column's cell text and sort value, in column order.
struct ReportRowData {
    QStringList cells;
    std::vector<std::optional<SortValue>> sort_values;
    RowStyle style = RowStyle::plain;
};

// The rows of one report in their display order; exposes only the visible columns, in order.
// Headings carry their column's explanation as tool tip text for screen readers.
class ReportModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit ReportModel(const std::vector<ColumnSpec>& columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void set_rows(std::vector<ReportRowData> rows);
    void set_visible(std::vector<int> columns);
    void set_sort_mark(int column, bool descending);
    // The heading of a column on two lines (`two_lines`, with a line break) or on one.
    void set_heading_lines(int column, const QString& two_lines, bool wrapped);
    bool heading_wrapped(int column) const;
    // Stable sort by one column; rows without value follow in insertion order, both directions.
    void sort_rows(int column, bool descending);

    // Insertion index of the row at a display position.
    int inserted_at(int display_row) const { return order_[static_cast<std::size_t>(display_row)]; }
    int display_row_of(int inserted) const;
    const ReportRowData& row(int inserted) const {
        return rows_[static_cast<std::size_t>(inserted)];
    }
    int column_at(int section) const { return visible_[static_cast<std::size_t>(section)]; }

  private:
    void headings_changed();

    const std::vector<ColumnSpec>& columns_;
    std::vector<ReportRowData> rows_;
    std::vector<int> order_;
    std::vector<int> visible_;
    int mark_column_ = -1;
    std::map<int, QString> wrapped_headings_;  // by column, only the wrapped ones
    bool mark_descending_ = false;
};

}  // namespace tarvelo::gui
