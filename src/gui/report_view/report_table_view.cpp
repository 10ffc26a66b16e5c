#include "gui/report_view/report_table_view.h"

#include "common/errors.h"
#include "gui/report_view/column_widths.h"
#include "gui/report_view/header_tooltip.h"
#include "gui/support/qt_text.h"
#include "gui/support/ui_font.h"
#include "gui/widgets/tooltip.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvelo::gui {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// The detail pane's inner margins: 6 pixels left and right, 5 top and bottom, and the frame.
constexpr int DETAIL_FRAME_HEIGHT = 16;
// Space above the detail frame.
constexpr int DETAIL_GAP = 7;
// The table's frame above and below its rows.
constexpr int TABLE_FRAME_HEIGHT = 4;

QHBoxLayout& bar_layout(QWidget& toolbar) { return static_cast<QHBoxLayout&>(*toolbar.layout()); }

}  // namespace

ReportTableView::ReportTableView(QWidget* parent, ReportViewLook look, Seams& seams,
                                 const std::vector<std::string>& visible_columns, bool wrap_details,
                                 std::function<void()> on_state_change)
    : QWidget(parent),
      wrap_var(wrap_details),
      look_(std::move(look)),
      seams_(seams),
      on_state_change_(std::move(on_state_change)),
      sort_key_(look_.initial_sort) {
    for (const auto& key : visible_columns) {
        if (column_index(key) >= 0 &&
            std::find(visible_.begin(), visible_.end(), key) == visible_.end())
            visible_.push_back(key);
    }
    if (visible_.empty()) visible_ = look_.default_visible;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    build_toolbar();
    layout->addWidget(toolbar_);
    layout->addSpacing(look_.toolbar_space_below);
    build_table();
    layout->addWidget(table_, 1);
    layout->addSpacing(DETAIL_GAP);
    build_details();

    apply_visible_to_model();
    model_->set_sort_mark(column_index(sort_key_), false);
    // Applied without the state callback: construction is no change of state.
    details_->setLineWrapMode(wrap_var.get() ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    details_->setHorizontalScrollBarPolicy(wrap_var.get() ? Qt::ScrollBarAlwaysOff
                                                          : Qt::ScrollBarAlwaysOn);
    show_message(look_.initial_message);
}

ReportTableView::~ReportTableView() = default;

void ReportTableView::build_toolbar() {
    toolbar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    auto* columns_button = new QToolButton(toolbar_);
    columns_button->setText(u8("Spalten"));
    columns_button->setPopupMode(QToolButton::InstantPopup);
    column_menu_ = new QMenu(columns_button);
    columns_button->setMenu(column_menu_);
    for (const auto& described : *look_.columns) {
        auto* action = new QAction(qstring(described.title), this);
        action->setCheckable(true);
        action->setChecked(std::find(visible_.begin(), visible_.end(), described.key) !=
                           visible_.end());
        connect(action, &QAction::triggered, this, [this] { apply_column_visibility(); });
        column_variables[described.key] = action;
        column_menu_->addAction(action);
    }
    bar->addWidget(columns_button);
    auto* fit = new QPushButton(u8("Breiten optimieren"), toolbar_);
    connect(fit, &QPushButton::clicked, this, [this] { optimize_visible_columns(); });
    bar->addSpacing(6);
    bar->addWidget(fit);
    wrap_box_ = new QCheckBox(u8("Details umbrechen"), toolbar_);
    bind(wrap_var, *wrap_box_);
    connect(wrap_box_, &QCheckBox::clicked, this, [this] { apply_detail_wrap(); });
    bar->addSpacing(look_.wrap_gap);
    bar->addWidget(wrap_box_);
    if (look_.toolbar_tooltips) {
        new ToolTip(columns_button, u8("Blendet einzelne Tabellenspalten ein oder aus."));
        new ToolTip(fit, u8("Passt nur die sichtbaren Spalten einmalig an die Tabellenbreite an."));
        new ToolTip(wrap_box_,
                    u8("Schaltet den Zeilenumbruch der vollständigen Detailansicht um."));
    }
}

void ReportTableView::add_to_toolbar(QWidget* control, int gap) {
    bar_layout(*toolbar_).addSpacing(gap);
    bar_layout(*toolbar_).addWidget(control);
}

void ReportTableView::finish_toolbar(const QString& hint, int gap) {
    bar_layout(*toolbar_).addSpacing(gap);
    bar_layout(*toolbar_).addWidget(new QLabel(hint, toolbar_));
    bar_layout(*toolbar_).addStretch(1);
}

void ReportTableView::build_table() {
    table_ = new QTableView(this);
    model_ = new ReportModel(*look_.columns, this);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(look_.row_height);
    // Numbers are never elided: a table narrower than its columns scrolls sideways.
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* header = table_->horizontalHeader();
    header->setFont(ui_font(9, QFont::Bold));
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    table_->setMinimumHeight(header->sizeHint().height() + look_.table_rows * look_.row_height +
                             TABLE_FRAME_HEIGHT);
    connect(header, &QHeaderView::sectionResized, this, [this] { update_heading_lines(); });
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < static_cast<int>(visible_.size()))
            sort_by(visible_[static_cast<std::size_t>(section)]);
    });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) show_details(model_->inserted_at(current.row()));
            });
    std::map<std::string, QString> tips;
    for (const auto& described : *look_.columns) tips[described.key] = qstring(described.tooltip);
    header_tooltip_ = new TreeviewHeaderTooltip(
        *table_,
        [this](int section) {
            return section >= 0 && section < static_cast<int>(visible_.size())
                       ? visible_[static_cast<std::size_t>(section)]
                       : std::string();
        },
        std::move(tips));
}

void ReportTableView::build_details() {
    auto* frame = new QGroupBox(look_.detail_title, this);
    auto* frame_layout = new QVBoxLayout(frame);
    details_ = new QTextBrowser(frame);
    details_->setOpenLinks(false);
    details_->setOpenExternalLinks(false);
    details_->setFont(ui_font(9));
    details_->document()->setDocumentMargin(0);
    details_->setStyleSheet(u8("QTextBrowser { padding: 5px 6px; }"));
    details_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    details_->setFixedHeight(QFontMetrics(details_->font()).lineSpacing() * look_.detail_lines +
                             DETAIL_FRAME_HEIGHT);
    connect(details_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const QString address = url.toString();
        if (!address.isEmpty()) seams_.open_url(address);
    });
    frame_layout->addWidget(details_);
    layout()->addWidget(frame);
}

int ReportTableView::column_index(const std::string& key) const {
    const auto& columns = *look_.columns;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].key == key) return static_cast<int>(i);
    return -1;
}

void ReportTableView::apply_visible_to_model() {
    // Widths belong to columns, not positions; keep them across the model's reset.
    std::map<std::string, int> widths;
    for (int section = 0; section < model_->columnCount(); ++section)
        widths[(*look_.columns)[static_cast<std::size_t>(model_->column_at(section))].key] =
            table_->columnWidth(section);
    const int selected = selected_row();
    std::vector<int> columns;
    for (const auto& key : visible_) columns.push_back(column_index(key));
    model_->set_visible(std::move(columns));
    for (std::size_t i = 0; i < visible_.size(); ++i) {
        const auto found = widths.find(visible_[i]);
        table_->setColumnWidth(
            static_cast<int>(i),
            found != widths.end()
                ? found->second
                : (*look_.columns)[static_cast<std::size_t>(column_index(visible_[i]))].width);
    }
    if (selected >= 0) table_->selectRow(model_->display_row_of(selected));
    update_heading_lines();
}

ReportTableView::HeadingWidths ReportTableView::heading_widths(int column) const {
    const QHeaderView& header = *table_->horizontalHeader();
    const QFontMetrics metrics(header.font());
    // The style's margins on both sides and the section's separator line, with a little air.
    const int padding =
        2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header) + 8;
    // A line as drawn with the wider of the two sort marks, which the sorted column carries on
    // its last line; measured whole, as the mark may come from another font.
    const auto with_mark = [&](const QString& line) {
        return std::max(metrics.horizontalAdvance(line + u8(" ▲")),
                        metrics.horizontalAdvance(line + u8(" ▼")));
    };
    const QString title = qstring((*look_.columns)[static_cast<std::size_t>(column)].title);
    HeadingWidths widths;
    widths.one_line = with_mark(title) + padding;
    widths.two_lines = widths.one_line;
    widths.wrapped = title;
    // The break at the blank that makes the wider line narrowest.
    for (qsizetype at = title.indexOf(QChar(u' ')); at > 0;
         at = title.indexOf(QChar(u' '), at + 1)) {
        const int first = metrics.horizontalAdvance(title.left(at));
        const int second = with_mark(title.mid(at + 1));
        const int width = std::max(first, second) + padding;
        if (width < widths.two_lines) {
            widths.two_lines = width;
            widths.wrapped = title.left(at) + QChar(u'\n') + title.mid(at + 1);
        }
    }
    return widths;
}

void ReportTableView::update_heading_lines() {
    bool changed = false;
    for (int section = 0; section < model_->columnCount(); ++section) {
        const int column = model_->column_at(section);
        const HeadingWidths widths = heading_widths(column);
        const bool wrap = table_->columnWidth(section) < widths.one_line;
        if (wrap != model_->heading_wrapped(column)) {
            model_->set_heading_lines(column, widths.wrapped, wrap);
            changed = true;
        }
    }
    // The heading row takes the height of its tallest heading.
    if (changed) table_->horizontalHeader()->updateGeometry();
}

void ReportTableView::fill_view_menu(QMenu& menu_to_fill) {
    QMenu* menu = &menu_to_fill;
    menu->setTearOffEnabled(false);
    for (const auto& column : *look_.columns) menu->addAction(column_variables.at(column.key));
    menu->addSeparator();
    QAction* wrap = menu->addAction(u8("Details umbrechen"));
    wrap->setCheckable(true);
    wrap->setChecked(wrap_var.get());
    connect(&wrap_var, &BoolVar::changed, wrap, &QAction::setChecked);
    connect(wrap, &QAction::triggered, this, [this](bool on) {
        wrap_var.set(on);
        apply_detail_wrap();
    });
    menu->addAction(u8("Breiten optimieren"), this, [this] { optimize_visible_columns(); });
}

void ReportTableView::apply_column_visibility() {
    std::vector<std::string> keys;
    for (const auto& described : *look_.columns)
        if (column_variables.at(described.key)->isChecked()) keys.push_back(described.key);
    if (keys.empty()) {
        column_variables.at(look_.kept_column)->setChecked(true);
        keys.push_back(look_.kept_column);
    }
    visible_ = std::move(keys);
    apply_visible_to_model();
    schedule_optimize();
    if (on_state_change_) on_state_change_();
}

void ReportTableView::apply_detail_wrap() {
    const bool wrap = wrap_var.get();
    details_->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    details_->setWordWrapMode(QTextOption::WordWrap);
    details_->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    if (on_state_change_) on_state_change_();
}

void ReportTableView::schedule_optimize() {
    if (optimize_pending_) return;
    optimize_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        optimize_pending_ = false;
        optimize_visible_columns();
    });
}

void ReportTableView::optimize_visible_columns() {
    // The table's width is known once the layouts around it have placed it; only those, from
    // the window down, are settled here.
    std::vector<QLayout*> layouts;
    for (QWidget* w = this; w != nullptr; w = w->parentWidget())
        if (w->layout() != nullptr) layouts.push_back(w->layout());
    for (auto it = layouts.rbegin(); it != layouts.rend(); ++it) (*it)->activate();

    const QFontMetrics heading(table_->horizontalHeader()->font());
    const QFontMetrics text(QApplication::font("QAbstractItemView"));
    const int rows = std::min(model_->rowCount(), column_fit::SAMPLE_ROWS);
    std::vector<ColumnWant> wants;
    for (std::size_t section = 0; section < visible_.size(); ++section) {
        const int column = model_->column_at(static_cast<int>(section));
        const auto& described = (*look_.columns)[static_cast<std::size_t>(column)];
        const int heading_content =
            heading.horizontalAdvance(qstring(described.title)) + column_fit::HEADING_PADDING;
        int cells = 0;
        for (int r = 0; r < rows; ++r) {
            const int inserted = look_.samples_in_insertion_order ? r : model_->inserted_at(r);
            cells =
                std::max(cells, text.horizontalAdvance(model_->row(inserted).cells.value(column)) +
                                    column_fit::CELL_PADDING);
        }
        const int content = std::min(std::max(heading_content, cells), look_.width_cap);
        // A heading is never cut: it gets its one-line width where there is room and at least
        // the width of its two-line form. Numbers are never cut either: their column's widest
        // number is its minimum, and a table too narrow for that scrolls.
        const HeadingWidths headings = heading_widths(column);
        int floor = std::max(described.minimum, headings.two_lines);
        if (described.anchor == ColumnAnchor::right)
            floor = std::max(floor, std::min(cells, look_.width_cap));
        wants.push_back({std::max({content, floor, headings.one_line}), floor});
    }
    if (wants.empty()) return;
    const auto surplus = std::find(visible_.begin(), visible_.end(), look_.surplus_column);
    const auto widths = fit_column_widths(
        wants, available_column_width(table_->viewport()->width()),
        surplus == visible_.end() ? 0 : static_cast<std::size_t>(surplus - visible_.begin()));
    for (std::size_t i = 0; i < widths.size(); ++i)
        table_->setColumnWidth(static_cast<int>(i), std::max(widths[i], wants[i].minimum));
    update_heading_lines();
}

void ReportTableView::sort_by(const std::string& key) {
    const int column = column_index(key);
    if (column < 0) throw LookupError("Unbekannte Tabellenspalte: " + key, key);
    if (key == sort_key_) {
        sort_descending_ = !sort_descending_;
    } else {
        sort_key_ = key;
        sort_descending_ = false;
    }
    model_->sort_rows(column, sort_descending_);
    model_->set_sort_mark(column, sort_descending_);
    if (selected_row() >= 0) table_->scrollTo(table_->currentIndex());
}

void ReportTableView::show_message(const QString& message) {
    model_->set_rows({});
    links_.clear();
    details_->setPlainText(message);
}

void ReportTableView::fill(std::vector<ReportRowData> rows, int target) {
    links_.clear();
    model_->set_rows(std::move(rows));
    sort_key_ = look_.initial_sort;
    sort_descending_ = false;
    model_->set_sort_mark(column_index(sort_key_), false);
    if (model_->rowCount() > 0) {
        const int display = std::max(0, target);
        const QModelIndex index = model_->index(display, 0);
        table_->setCurrentIndex(index);
        table_->selectRow(display);
        table_->setFocus();
        table_->scrollTo(index);
        show_details(model_->inserted_at(display));
    } else {
        details_->clear();
    }
    schedule_optimize();
}

int ReportTableView::selected_row() const {
    const auto selected = table_->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : model_->inserted_at(selected.first().row());
}

void ReportTableView::show_details(int inserted) {
    const auto lines = detail_lines(inserted);
    QString html = u8("<div style=\"white-space:pre-wrap\">");
    links_.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) html += u8("<br>");
        html += lines[i].text.toHtmlEscaped();
        if (lines[i].has_link) {
            links_.push_back(lines[i].link);
            const QString shown = lines[i].link.toHtmlEscaped();
            if (!lines[i].link.isEmpty())
                html += u8("<a href=\"") + shown +
                        u8("\" style=\"color:#0000cc; text-decoration:underline\">") + shown +
                        u8("</a>");
        }
    }
    html += u8("</div>");
    details_->setHtml(html);
}

}  // namespace tarvelo::gui
