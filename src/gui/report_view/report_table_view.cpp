#include "gui/report_view/report_table_view.h"

#include "common/atomic_file.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "gui/support/qt_text.h"
#include "gui/widgets/tooltip.h"
#include "reports/report_formats.h"
#include "reports/tabular_export.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <numeric>

namespace tarvelo::gui {

namespace {

const QColor STRIPE("#f5f8fb");
const QColor GREEN("#dff3df");
const QColor RED("#9c1c1c");
const QColor GREY("#666666");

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

// ---- model ----

ReportModel::ReportModel(const std::vector<ColumnSpec>& columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns) {}

int ReportModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int ReportModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto& row = rows_[static_cast<std::size_t>(inserted_at(index.row()))];
    const int column = column_at(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return row.cells.value(column);
        case Qt::TextAlignmentRole:
            return columns_[static_cast<std::size_t>(column)].anchor == ColumnAnchor::right
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            switch (row.style) {
                case RowStyle::even:
                    return QBrush(STRIPE);
                case RowStyle::selected:
                case RowStyle::selected_negative:
                    return QBrush(GREEN);
                default:
                    return {};
            }
        case Qt::ForegroundRole:
            switch (row.style) {
                case RowStyle::negative:
                case RowStyle::selected_negative:
                    return QBrush(RED);
                case RowStyle::unavailable:
                    return QBrush(GREY);
                default:
                    return {};
            }
        default:
            return {};
    }
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(visible_.size()))
        return {};
    const int column = column_at(section);
    const auto& described = columns_[static_cast<std::size_t>(column)];
    if (role == Qt::DisplayRole) {
        const auto wrapped = wrapped_headings_.find(column);
        QString title =
            wrapped != wrapped_headings_.end() ? wrapped->second : qstring(described.title);
        if (column == mark_column_) title += mark_descending_ ? u8(" ▼") : u8(" ▲");
        return title;
    }
    if (role == Qt::TextAlignmentRole)
        return described.anchor == ColumnAnchor::right ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void ReportModel::set_rows(std::vector<ReportRowData> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    endResetModel();
}

void ReportModel::set_visible(std::vector<int> columns) {
    beginResetModel();
    visible_ = std::move(columns);
    endResetModel();
}

void ReportModel::set_sort_mark(int column, bool descending) {
    mark_column_ = column;
    mark_descending_ = descending;
    if (!visible_.empty())
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(visible_.size()) - 1);
}

void ReportModel::set_heading_lines(int column, const QString& two_lines, bool wrapped) {
    if (wrapped == heading_wrapped(column)) return;
    if (wrapped)
        wrapped_headings_[column] = two_lines;
    else
        wrapped_headings_.erase(column);
    if (!visible_.empty())
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(visible_.size()) - 1);
}

bool ReportModel::heading_wrapped(int column) const { return wrapped_headings_.contains(column); }

void ReportModel::sort_rows(int column, bool descending) {
    std::vector<int> with_value;
    std::vector<int> without_value;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        (rows_[i].sort_values[static_cast<std::size_t>(column)] ? with_value : without_value)
            .push_back(static_cast<int>(i));
    }
    const auto key = [&](int i) -> const SortValue& {
        return *rows_[static_cast<std::size_t>(i)].sort_values[static_cast<std::size_t>(column)];
    };
    // Ties keep their insertion order in both directions, so descending is not a reversal.
    std::stable_sort(with_value.begin(), with_value.end(),
                     [&](int a, int b) { return descending ? key(b) < key(a) : key(a) < key(b); });
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> inserted_before;
    for (const auto& index : before) inserted_before.push_back(inserted_at(index.row()));
    order_ = std::move(with_value);
    order_.insert(order_.end(), without_value.begin(), without_value.end());
    QModelIndexList after;
    for (std::size_t i = 0; i < inserted_before.size(); ++i)
        after << index(display_row_of(inserted_before[i]),
                       before[static_cast<qsizetype>(i)].column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

int ReportModel::display_row_of(int inserted) const {
    const auto found = std::find(order_.begin(), order_.end(), inserted);
    return found == order_.end() ? -1 : static_cast<int>(found - order_.begin());
}

// ---- view ----

ReportTableView::ReportTableView(QWidget* parent, ReportViewLook look, Seams& seams,
                                 const std::vector<std::string>& visible_columns, bool wrap_details,
                                 std::function<void()> on_state_change)
    : QWidget(parent),
      wrap_var(wrap_details),
      look_(std::move(look)),
      seams_(seams),
      on_state_change_(std::move(on_state_change)),
      sort_key_(look_.initial_sort) {
    const auto& columns = *look_.columns;
    for (const auto& key : visible_columns) {
        if (column_index(key) >= 0 &&
            std::find(visible_.begin(), visible_.end(), key) == visible_.end())
            visible_.push_back(key);
    }
    if (visible_.empty()) visible_ = look_.default_visible;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toolbar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    auto* columns_button = new QToolButton(toolbar_);
    columns_button->setText(u8("Spalten"));
    columns_button->setPopupMode(QToolButton::InstantPopup);
    column_menu_ = new QMenu(columns_button);
    columns_button->setMenu(column_menu_);
    for (const auto& described : columns) {
        auto* var = new BoolVar(
            std::find(visible_.begin(), visible_.end(), described.key) != visible_.end(), this);
        column_variables[described.key] = var;
        auto* action = column_menu_->addAction(qstring(described.title));
        action->setCheckable(true);
        action->setChecked(var->get());
        connect(var, &BoolVar::changed, action, &QAction::setChecked);
        connect(action, &QAction::triggered, this, [this, var](bool on) {
            var->set(on);
            apply_column_visibility();
        });
    }
    bar->addWidget(columns_button);
    bar->addSpacing(6);
    auto* fit = new QPushButton(u8("Breiten optimieren"), toolbar_);
    connect(fit, &QPushButton::clicked, this, [this] { optimize_visible_columns(); });
    bar->addWidget(fit);
    bar->addSpacing(look_.copy_and_export ? 8 : 10);
    wrap_box_ = new QCheckBox(u8("Details umbrechen"), toolbar_);
    bind(wrap_var, *wrap_box_);
    connect(wrap_box_, &QCheckBox::clicked, this, [this] { apply_detail_wrap(); });
    bar->addWidget(wrap_box_);
    if (look_.copy_and_export) {
        new ToolTip(columns_button, u8("Blendet einzelne Tabellenspalten ein oder aus."));
        new ToolTip(fit, u8("Passt nur die sichtbaren Spalten einmalig an die Tabellenbreite an."));
        new ToolTip(wrap_box_,
                    u8("Schaltet den Zeilenumbruch der vollständigen Detailansicht um."));
    }
    layout->addWidget(toolbar_);
    layout->addSpacing(look_.copy_and_export ? 6 : 5);

    table_ = new QTableView(this);
    model_ = new ReportModel(columns, this);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(look_.row_height);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* header = table_->horizontalHeader();
    header->setFont(QFont(u8("Segoe UI"), 9, QFont::Bold));
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    table_->setMinimumHeight(header->sizeHint().height() + look_.table_rows * look_.row_height + 4);
    connect(header, &QHeaderView::sectionResized, this, [this] { update_heading_lines(); });
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < static_cast<int>(visible_.size()))
            sort_by(visible_[static_cast<std::size_t>(section)]);
    });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) show_details(model_->inserted_at(current.row()));
            });
    layout->addWidget(table_, 1);
    std::map<std::string, QString> tips;
    for (const auto& described : columns) tips[described.key] = qstring(described.tooltip);
    header_tooltip_ = new TreeviewHeaderTooltip(
        *table_,
        [this](int section) {
            return section >= 0 && section < static_cast<int>(visible_.size())
                       ? visible_[static_cast<std::size_t>(section)]
                       : std::string();
        },
        std::move(tips));

    layout->addSpacing(7);
    auto* frame = new QGroupBox(look_.detail_title, this);
    auto* frame_layout = new QVBoxLayout(frame);
    details_ = new QTextBrowser(frame);
    details_->setOpenLinks(false);
    details_->setOpenExternalLinks(false);
    details_->setFont(QFont(u8("Segoe UI"), 9));
    details_->document()->setDocumentMargin(0);
    details_->setStyleSheet(u8("QTextBrowser { padding: 5px 6px; }"));
    details_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    details_->setFixedHeight(QFontMetrics(details_->font()).lineSpacing() * look_.detail_lines +
                             16);
    connect(details_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const QString address = url.toString();
        if (!address.isEmpty()) seams_.open_url(address);
    });
    frame_layout->addWidget(details_);
    layout->addWidget(frame);

    apply_visible_to_model();
    model_->set_sort_mark(column_index(sort_key_), false);
    // Applied without the state callback: construction is no change of state.
    details_->setLineWrapMode(wrap_var.get() ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    details_->setHorizontalScrollBarPolicy(wrap_var.get() ? Qt::ScrollBarAlwaysOff
                                                          : Qt::ScrollBarAlwaysOn);
    show_message(look_.initial_message);
}

ReportTableView::~ReportTableView() = default;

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

QMenu* ReportTableView::add_view_menu(QMenu& parent, const QString& title) {
    QMenu* menu = parent.addMenu(title);
    menu->setTearOffEnabled(false);
    for (const auto& column : *look_.columns) {
        BoolVar* var = column_variables.at(column.key);
        QAction* action = menu->addAction(qstring(column.title));
        action->setCheckable(true);
        action->setChecked(var->get());
        connect(var, &BoolVar::changed, action, &QAction::setChecked);
        connect(action, &QAction::triggered, this, [this, var](bool on) {
            var->set(on);
            apply_column_visibility();
        });
    }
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
    return menu;
}

void ReportTableView::apply_column_visibility() {
    std::vector<std::string> keys;
    for (const auto& described : *look_.columns)
        if (column_variables.at(described.key)->get()) keys.push_back(described.key);
    if (keys.empty()) {
        column_variables.at(look_.kept_column)->set(true);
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
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int available = std::max(480, table_->viewport()->width() - 4);
    const QFontMetrics heading(table_->horizontalHeader()->font());
    const QFontMetrics text(QApplication::font("QAbstractItemView"));
    const int rows = std::min(model_->rowCount(), 100);
    std::vector<int> desired;
    std::vector<int> minimums;
    for (std::size_t section = 0; section < visible_.size(); ++section) {
        const int column = model_->column_at(static_cast<int>(section));
        const auto& described = (*look_.columns)[static_cast<std::size_t>(column)];
        int content = heading.horizontalAdvance(qstring(described.title)) + 24;
        for (int r = 0; r < rows; ++r) {
            const int inserted = look_.samples_in_insertion_order ? r : model_->inserted_at(r);
            content = std::max(
                content, text.horizontalAdvance(model_->row(inserted).cells.value(column)) + 18);
        }
        // A heading is never cut: it gets its one-line width where there is room and at least
        // the width of its two-line form.
        const HeadingWidths headings = heading_widths(column);
        const int floor = std::max(described.minimum, headings.two_lines);
        desired.push_back(std::max({std::min(content, look_.width_cap), floor, headings.one_line}));
        minimums.push_back(floor);
    }
    if (desired.empty()) return;
    const int total_desired = std::accumulate(desired.begin(), desired.end(), 0);
    const int total_minimum = std::accumulate(minimums.begin(), minimums.end(), 0);
    std::vector<int> widths(desired.size());
    if (total_desired <= available) {
        widths = desired;
        const auto surplus_at = std::find(visible_.begin(), visible_.end(), look_.surplus_column);
        const std::size_t target = surplus_at == visible_.end()
                                       ? 0
                                       : static_cast<std::size_t>(surplus_at - visible_.begin());
        widths[target] += available - total_desired;
    } else {
        const long long room = std::max(0, available - total_minimum);
        const long long flexible = std::max(1, total_desired - total_minimum);
        for (std::size_t i = 0; i < desired.size(); ++i)
            widths[i] =
                minimums[i] + static_cast<int>(room * (desired[i] - minimums[i]) / flexible);
    }
    for (std::size_t i = 0; i < widths.size(); ++i)
        table_->setColumnWidth(static_cast<int>(i), std::max(widths[i], minimums[i]));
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
    const int selected = selected_row();
    if (selected >= 0) table_->scrollTo(table_->currentIndex());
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

// ---- heading tooltip ----

TreeviewHeaderTooltip::TreeviewHeaderTooltip(QTableView& tree,
                                             std::function<std::string(int)> key_at,
                                             std::map<std::string, QString> texts)
    : QObject(&tree),
      tree_(tree),
      header_viewport_(tree.horizontalHeader()->viewport()),
      key_at_(std::move(key_at)),
      texts_(std::move(texts)) {
    tree_.horizontalHeader()->setMouseTracking(true);
    tree_.horizontalHeader()->viewport()->setMouseTracking(true);
    tree_.viewport()->setMouseTracking(true);
    tree_.horizontalHeader()->viewport()->installEventFilter(this);
    tree_.viewport()->installEventFilter(this);
    tree_.installEventFilter(this);
}

TreeviewHeaderTooltip::~TreeviewHeaderTooltip() { hide_tip(); }

bool TreeviewHeaderTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Leave && watched == &tree_) {
        hide_tip();
    } else if (event->type() == QEvent::MouseMove) {
        if (watched != header_viewport_) {
            hide_tip();
            return false;
        }
        const auto* move = static_cast<QMouseEvent*>(event);
        const int section = tree_.horizontalHeader()->logicalIndexAt(move->position().toPoint());
        const std::string key = section < 0 ? std::string() : key_at_(section);
        if (key.empty()) {
            hide_tip();
            return false;
        }
        if (key == key_ && window_ != nullptr) return false;
        hide_tip();
        const auto text = texts_.find(key);
        if (text == texts_.end() || text->second.isEmpty()) return false;
        key_ = key;
        window_ = new QLabel(text->second, nullptr,
                             Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        window_->setAlignment(Qt::AlignLeft);
        window_->setWordWrap(true);
        window_->setMaximumWidth(360 + 12);
        window_->setStyleSheet(
            u8("QLabel { background: #fff8cf; border: 1px solid black; padding: 4px 6px; }"));
        window_->adjustSize();
        window_->move(move->globalPosition().toPoint() + QPoint(14, 16));
        window_->show();
    }
    return false;
}

void TreeviewHeaderTooltip::hide_tip() {
    if (window_ != nullptr) {
        window_->close();
        window_ = nullptr;
    }
    key_.clear();
}

// ---- comparison view ----

namespace {

ReportViewLook comparison_look() {
    ReportViewLook look;
    look.columns = &miner_comparison::COLUMNS;
    look.default_visible = miner_comparison::DEFAULT_VISIBLE_COLUMNS;
    look.kept_column = "coin";
    look.initial_sort = "coin";
    look.surplus_column = "coin";
    look.width_cap = 300;
    look.table_rows = 8;
    look.row_height = 25;
    look.detail_lines = 7;
    look.detail_title = u8("Vollständige Details zum ausgewählten Coin-/Miner-Profil");
    look.hint = u8("Spaltenkopf anklicken: sortieren · Doppelklick auf Info/Markt: öffnen");
    look.initial_message =
        u8("Noch keine Vergleichsdaten geladen. „Vergleich aktualisieren“ lädt die verfügbaren "
           "Live-Netzwerkdaten.");
    look.copy_and_export = true;
    return look;
}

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
    look.detail_title = u8("Details zum ausgewählten GPU-Eintrag");
    look.hint = u8("Spaltenköpfe anklicken, um zu sortieren.");
    look.initial_message = u8("Noch keine WhatToMine-Daten geladen.");
    return look;
}

const std::vector<std::string> EXPORT_KINDS{"csv", "txt", "json", "xml", "ods", "xls"};

}  // namespace

MinerComparisonTable::MinerComparisonTable(QWidget* parent, Seams& seams,
                                           const std::vector<std::string>& visible_columns,
                                           bool wrap_details, std::function<void()> on_state_change,
                                           std::function<void(const QString&)> on_status)
    : ReportTableView(parent, comparison_look(), seams, visible_columns, wrap_details,
                      std::move(on_state_change)),
      on_status_(std::move(on_status)) {
    auto* bar = static_cast<QHBoxLayout*>(toolbar()->layout());
    bar->addSpacing(8);
    auto* copy = new QPushButton(u8("Auswahl kopieren"), toolbar());
    connect(copy, &QPushButton::clicked, this, [this] { copy_selection(); });
    new ToolTip(copy, u8("Kopiert die ausgewählte Zeile mit Überschriften als Tabulator-Text."));
    bar->addWidget(copy);
    bar->addSpacing(6);
    auto* export_button = new QToolButton(toolbar());
    export_button->setText(u8("Export"));
    export_button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(export_button);
    for (const auto& kind : EXPORT_KINDS) {
        menu->addAction(qstring(kind).toUpper(), this, [this, kind] { export_rows(kind); });
    }
    export_button->setMenu(menu);
    new ToolTip(export_button,
                u8("Exportiert die sichtbaren Spalten in ein wählbares Tabellenformat."));
    bar->addWidget(export_button);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(look().hint, toolbar()));
    bar->addStretch(1);

    connect(&table(), &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { open_link_at(index); });
    // The table's own copy would take Ctrl+C first and copy a single cell.
    table().installEventFilter(this);
}

bool MinerComparisonTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &table() &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier) != 0) {
            if (event->type() == QEvent::KeyPress) copy_selection();
            event->accept();
            return event->type() == QEvent::KeyPress;
        }
    }
    return ReportTableView::eventFilter(watched, event);
}

void MinerComparisonTable::set_rows(std::vector<MinerComparisonRow> rows,
                                    const std::string& selected_key) {
    const auto& columns = miner_comparison::COLUMNS;
    std::vector<ReportRowData> data;
    int target = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ReportRowData item;
        for (const auto& column : columns) {
            item.cells << qstring(row.display_value(column.key));
            item.sort_values.push_back(row.sort_value(column.key));
        }
        const bool negative = row.result && row.result->operating_result_eur_per_day < 0;
        if (!selected_key.empty() && row.key == selected_key) {
            item.style = negative ? RowStyle::selected_negative : RowStyle::selected;
            target = static_cast<int>(i);
        } else if (!row.result) {
            item.style = RowStyle::unavailable;
        } else if (negative) {
            item.style = RowStyle::negative;
        } else if ((i + 1) % 2 == 0) {
            item.style = RowStyle::even;
        }
        data.push_back(std::move(item));
    }
    rows_ = std::move(rows);
    fill(std::move(data), target);
}

std::vector<DetailLine> MinerComparisonTable::detail_lines(int inserted) const {
    const auto& row = rows_[static_cast<std::size_t>(inserted)];
    std::vector<DetailLine> lines;
    const auto add = [&](const std::string& text) { lines.push_back({qstring(text), {}, false}); };
    add(row.coin + " (" + row.ticker + ") · " + row.algorithm + " · " + row.miner + " · " +
        row.hardware);
    add("Eingabegrundlage: " + row.input_basis);
    add("Hashrate: " + row.hashrate_text +
        " · Leistungsaufnahme: " + format_general(row.power_watts, 6) + " W");
    if (row.result) {
        add("Erwartete mittlere Wartezeit bis zum ersten vollständigen Solo-Block: " +
            row.display_value("first_block"));
        add("Wahrscheinlichkeit im eingestellten Zeitraum: " + row.display_value("probability"));
        add("Mining-/Direktkauf-Faktor: " + row.display_value("buy_factor") +
            " (erwartete Mining-Coins geteilt durch direkt gekaufte Coins beim gleichen "
            "Geldabfluss)");
        add("Erwartetes Ergebnis nach Strom: " + row.display_value("daily_result") +
            " · vollständige Blockbelohnung: " + row.display_value("reward") + " " + row.ticker);
    } else {
        add(row.data_status);
    }
    if (!row.source_summary.empty()) add("Quelle: " + row.source_summary);
    add("Wartezeit und Chance sind statistische Erwartungswerte, keine Zusage. Die Marktübersicht "
        "ist keine Kaufempfehlung und löst keinen Kauf aus.");
    lines.push_back({u8("Informationsseite: "), qstring(row.info_url), true});
    lines.push_back({u8("Kauf-/Marktübersicht: "), qstring(row.market_url), true});
    return lines;
}

void MinerComparisonTable::open_link_at(const QModelIndex& index) {
    if (!index.isValid() || index.column() >= static_cast<int>(visible_columns().size())) return;
    const auto& row = rows_[static_cast<std::size_t>(model().inserted_at(index.row()))];
    const auto& key = visible_columns()[static_cast<std::size_t>(index.column())];
    const std::string* url = key == "info"  ? &row.info_url
                             : key == "buy" ? &row.market_url
                                            : nullptr;
    if (url != nullptr && !url->empty()) seams().open_url(qstring(*url));
}

std::vector<Record> MinerComparisonTable::records(bool only_selected) const {
    std::vector<Record> out;
    const int selected = only_selected ? selected_row() : -1;
    if (selected >= 0) {
        out.push_back(rows_[static_cast<std::size_t>(selected)].as_record(visible_columns()));
        return out;
    }
    for (int r = 0; r < model().rowCount(); ++r)
        out.push_back(
            rows_[static_cast<std::size_t>(model().inserted_at(r))].as_record(visible_columns()));
    return out;
}

void MinerComparisonTable::copy_selection() {
    auto* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qstring(records_as_tsv(records(true))));
    if (on_status_) on_status_(u8("Miner-Vergleich wurde in die Zwischenablage kopiert."));
}

void MinerComparisonTable::export_rows(const std::string& kind) {
    if (model().rowCount() == 0) {
        seams().show_info(this, u8("Miner-Vergleich"),
                          u8("Es sind keine Tabellenzeilen vorhanden."));
        return;
    }
    const QString upper = qstring(kind).toUpper();
    const QString path =
        seams().save_file_name(this, u8("Miner-Vergleich als %1 exportieren").arg(upper),
                               u8("miner-vergleich.") + qstring(kind),
                               upper + u8(" (*.") + qstring(kind) + u8(");;Alle Dateien (*.*)"));
    if (path.isEmpty()) return;
    try {
        export_records(std::filesystem::path(path.toStdWString()), records(false), kind,
                       seams().now());
    } catch (const Error& error) {
        seams().show_error(this, u8("Miner-Vergleich exportieren"), qstring(user_message(error)));
        return;
    } catch (const std::filesystem::filesystem_error& error) {  // FileError
        seams().show_error(this, u8("Miner-Vergleich exportieren"), qstring(user_message(error)));
        return;
    }
    if (on_status_) on_status_(u8("Miner-Vergleich exportiert: ") + path);
}

// ---- GPU view ----

GpuReportTable::GpuReportTable(QWidget* parent, Seams& seams,
                               const std::vector<std::string>& visible_columns, bool wrap_details,
                               std::function<void()> on_state_change)
    : ReportTableView(parent, gpu_look(), seams, visible_columns, wrap_details,
                      std::move(on_state_change)) {
    auto* bar = static_cast<QHBoxLayout*>(toolbar()->layout());
    bar->addSpacing(12);
    bar->addWidget(new QLabel(look().hint, toolbar()));
    bar->addStretch(1);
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
