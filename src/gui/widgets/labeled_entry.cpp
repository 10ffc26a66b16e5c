#include "gui/widgets/labeled_entry.h"

#include "gui/support/window_vars.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace tarvelo::gui {

int width_for_chars(const QWidget& widget, int chars) {
    return widget.fontMetrics().averageCharWidth() * chars + 12;
}

QLineEdit* labeled_entry(QWidget* parent, QGridLayout& grid, int row, const QString& label,
                         TextVar& var, int width_chars) {
    auto* caption = new QLabel(label, parent);
    caption->setContentsMargins(0, 3, 8, 3);
    grid.addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* entry = new QLineEdit(parent);
    entry->setMinimumWidth(width_for_chars(*entry, width_chars));
    bind(var, *entry);
    grid.addWidget(entry, row, 1);
    return entry;
}

}  // namespace tarvelo::gui
