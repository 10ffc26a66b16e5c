#pragma once

#include "gui/report_view/report_model.h"
#include "gui/support/seams.h"
#include "gui/support/window_vars.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QMenu;
class QTableView;
class QTextBrowser;

namespace tarvelo::gui {

class TreeviewHeaderTooltip;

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
    QString initial_message;
    int wrap_gap = 8;             // pixels between "Breiten optimieren" and the wrap box
    int toolbar_space_below = 6;  // pixels between toolbar and table
    bool toolbar_tooltips = false;
};

// A line of the detail pane: plain text, then an optional link shown after it.
struct DetailLine {
    QString text;
    QString link;
    bool has_link = false;
};

// The shared report table view: toolbar, sortable table, column toggles, width optimiser and
// detail pane with links. The two reports differ only in their look, their rows and what they
// add to the toolbar.
class ReportTableView : public QWidget {
    Q_OBJECT
  public:
    ReportTableView(QWidget* parent, ReportViewLook look, Seams& seams,
                    const std::vector<std::string>& visible_columns, bool wrap_details,
                    std::function<void()> on_state_change);
    ~ReportTableView() override;

    // One checkable action per column, in both the "Spalten" menu and the window's view menu.
    std::map<std::string, QAction*> column_variables;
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
    // Fills `menu` (a submenu of the window's "Ansicht") with the column toggles, the wrap toggle
    // and the width optimiser, sharing their state with the view's own controls.
    void fill_view_menu(QMenu& menu);
    TreeviewHeaderTooltip& header_tooltip() const { return *header_tooltip_; }
    ReportModel& model() const { return *model_; }
    // The detail links of the row shown, empty while a message is shown.
    const std::vector<QString>& detail_links() const { return links_; }
    // The row under the selection, by insertion index, or -1.
    int selected_row() const;

  protected:
    // Fills the table; `target` (insertion index, -1 for none) is selected and shown.
    void fill(std::vector<ReportRowData> rows, int target);
    // Detail lines of a row, by insertion index.
    virtual std::vector<DetailLine> detail_lines(int inserted) const = 0;
    Seams& seams() const { return seams_; }
    // Adds a control to the toolbar after the standard ones, `gap` pixels from the one before.
    void add_to_toolbar(QWidget* control, int gap);
    // Ends the toolbar with the view's hint, `gap` pixels after the last control.
    void finish_toolbar(const QString& hint, int gap);
    const ReportViewLook& look() const { return look_; }
    void schedule_optimize();

  private:
    int column_index(const std::string& key) const;
    void build_toolbar();
    void build_table();
    void build_details();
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

}  // namespace tarvelo::gui
