#include "gui/report_view/report_model.h"

#include "gui/support/qt_text.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <numeric>

namespace tarvelo::gui {

namespace {

const QColor STRIPE("#f5f8fb");
const QColor GREEN("#dff3df");
const QColor RED("#9c1c1c");
const QColor GREY("#666666");

QVariant alignment(ColumnAnchor anchor) {
    return anchor == ColumnAnchor::right ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                         : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
}

QVariant background(RowStyle style) {
    switch (style) {
        case RowStyle::even:
            return QBrush(STRIPE);
        case RowStyle::selected:
        case RowStyle::selected_negative:
            return QBrush(GREEN);
        default:
            return {};
    }
}

QVariant foreground(RowStyle style) {
    switch (style) {
        case RowStyle::negative:
        case RowStyle::selected_negative:
            return QBrush(RED);
        case RowStyle::unavailable:
            return QBrush(GREY);
        default:
            return {};
    }
}

}  // namespace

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
            return alignment(columns_[static_cast<std::size_t>(column)].anchor);
        case Qt::BackgroundRole:
            return background(row.style);
        case Qt::ForegroundRole:
            return foreground(row.style);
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
    switch (role) {
        case Qt::DisplayRole: {
            const auto wrapped = wrapped_headings_.find(column);
            QString title =
                wrapped != wrapped_headings_.end() ? wrapped->second : qstring(described.title);
            if (column == mark_column_)
                title += mark_descending_ ? QStringLiteral(" ▼") : QStringLiteral(" ▲");
            return title;
        }
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            return qstring(described.tooltip);
        case Qt::TextAlignmentRole:
            return alignment(described.anchor);
        default:
            return {};
    }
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

void ReportModel::headings_changed() {
    if (!visible_.empty())
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(visible_.size()) - 1);
}

void ReportModel::set_sort_mark(int column, bool descending) {
    mark_column_ = column;
    mark_descending_ = descending;
    headings_changed();
}

void ReportModel::set_heading_lines(int column, const QString& two_lines, bool wrapped) {
    if (wrapped == heading_wrapped(column)) return;
    if (wrapped)
        wrapped_headings_[column] = two_lines;
    else
        wrapped_headings_.erase(column);
    headings_changed();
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

}  // namespace tarvelo::gui
