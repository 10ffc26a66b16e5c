#pragma once

#include "gui/support/seams.h"
#include "gui/support/window_vars.h"
#include "reports/gpu_report.h"
#include "reports/miner_comparison.h"

#include <QAbstractTableModel>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QHeaderView;
class QMenu;
class QTableView;
class QTextBrowser;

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
    const std::vector<ColumnSpec>& columns_;
    std::vector<ReportRowData> rows_;
    std::vector<int> order_;
    std::vector<int> visible_;
    int mark_column_ = -1;
    std::map<int, QString> wrapped_headings_;  // by column, only the wrapped ones
    bool mark_descending_ = false;
};

// What sets the two report views apart besides their rows.
struct ReportViewLook {
    const std::vector<ColumnSpec>* columns = nullptr;
    std::vector<std::string> default_visible;
    std::string kept_column;     // switched on again when every column is off
    std::string initial_sort;    // sort key after construction and after new rows
    std::string surplus_column;  // receives the spare width of the optimiser
    int width_cap = 300;
    bool samples_in_insertion_order = false;
    int table_rows = 8;
    int row_height = 25;
    int detail_lines = 7;
    QString detail_title;
    QString hint;
    QString initial_message;
    bool copy_and_export = false;
};

class TreeviewHeaderTooltip;

// A line of the detail pane: plain text, then an optional link shown after it.
struct DetailLine {
    QString text;
    QString link;
    bool has_link = false;
};

// The shared report table view: toolbar, sortable table, column menu, width optimiser and
// detail pane with links. The two reports differ only in their look and their rows.
class ReportTableView : public QWidget {
    Q_OBJECT
  public:
    ReportTableView(QWidget* parent, ReportViewLook look, Seams& seams,
                    const std::vector<std::string>& visible_columns, bool wrap_details,
                    std::function<void()> on_state_change);
    ~ReportTableView() override;

    std::map<std::string, BoolVar*> column_variables;
    BoolVar wrap_var;

    const std::vector<std::string>& visible_columns() const { return visible_; }
    bool wrap_details() const { return wrap_var.get(); }
    void apply_column_visibility();
    void apply_detail_wrap();
    void optimize_visible_columns();
    void sort_by(const std::string& key);
    void show_message(const QString& message);

    // The narrowest width that shows a column's heading whole, sort mark included, on one line
    // and on two (the same when the heading is one word).
    struct HeadingWidths {
        int one_line = 0;
        int two_lines = 0;
        QString wrapped;  // the heading with the line break of the two-line form
    };
    HeadingWidths heading_widths(int column) const;

    const std::string& sort_key() const { return sort_key_; }
    bool sort_descending() const { return sort_descending_; }
    QTableView& table() const { return *table_; }
    QTextBrowser& details() const { return *details_; }
    QMenu& column_menu() const { return *column_menu_; }
    // A submenu of `parent` (the window's "Ansicht") with the column toggles, the wrap toggle and
    // the width optimiser, sharing their state with the view's own controls.
    QMenu* add_view_menu(QMenu& parent, const QString& title);
    TreeviewHeaderTooltip& header_tooltip() const { return *header_tooltip_; }
    ReportModel& model() const { return *model_; }
    // The detail links of the row shown, empty while a message is shown.
    const std::vector<QString>& detail_links() const { return links_; }

  protected:
    // Fills the table; `target` (insertion index, -1 for none) is selected and shown.
    void fill(std::vector<ReportRowData> rows, int target);
    // Detail lines of a row, by insertion index.
    virtual std::vector<DetailLine> detail_lines(int inserted) const = 0;
    // The row under the selection, by insertion index, or -1.
    int selected_row() const;
    Seams& seams() const { return seams_; }
    QWidget* toolbar() const { return toolbar_; }
    const ReportViewLook& look() const { return look_; }
    void schedule_optimize();

  private:
    int column_index(const std::string& key) const;
    void show_details(int inserted);
    void apply_visible_to_model();
    // Headings wider than their column go onto two lines.
    void update_heading_lines();

    ReportViewLook look_;
    Seams& seams_;
    std::function<void()> on_state_change_;
    std::vector<std::string> visible_;
    std::string sort_key_;
    bool sort_descending_ = false;
    std::vector<QString> links_;
    bool optimize_pending_ = false;
    QWidget* toolbar_ = nullptr;
    QMenu* column_menu_ = nullptr;
    QTableView* table_ = nullptr;
    QTextBrowser* details_ = nullptr;
    ReportModel* model_ = nullptr;
    QCheckBox* wrap_box_ = nullptr;
    TreeviewHeaderTooltip* header_tooltip_ = nullptr;
};

// Heading tooltip that follows the pointer from heading to heading without delay.
class TreeviewHeaderTooltip : public QObject {
  public:
    TreeviewHeaderTooltip(QTableView& tree, std::function<std::string(int)> key_at,
                          std::map<std::string, QString> texts);
    ~TreeviewHeaderTooltip() override;
    QLabel* tip_window() const { return window_; }
    const std::string& shown_key() const { return key_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void hide_tip();

    QTableView& tree_;
    // Kept from the start: while the table is being destroyed its children still send events
    // here, and the table itself may no longer be asked anything.
    QWidget* header_viewport_ = nullptr;
    std::function<std::string(int)> key_at_;
    std::map<std::string, QString> texts_;
    std::string key_;
    QPointer<QLabel> window_;
};

class MinerComparisonTable : public ReportTableView {
    Q_OBJECT
  public:
    MinerComparisonTable(
        QWidget* parent, Seams& seams,
        const std::vector<std::string>& visible_columns = miner_comparison::DEFAULT_VISIBLE_COLUMNS,
        bool wrap_details = true, std::function<void()> on_state_change = {},
        std::function<void(const QString&)> on_status = {});

    void set_rows(std::vector<MinerComparisonRow> rows, const std::string& selected_key = {});
    void copy_selection();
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
