#include "gui/widgets/controls.h"

#include "gui/widgets/labeled_entry.h"
#include "gui/widgets/tooltip.h"

#include <QLineEdit>
#include <QPushButton>

namespace tarvelo::gui {

void attach_tooltip(QWidget& control, const QString& text) {
    // Owned by the control.
    if (!text.isEmpty()) new ToolTip(&control, text);
}

QPushButton* button(QWidget* parent, const QString& caption, std::function<void()> action,
                    const QString& tooltip) {
    auto* b = new QPushButton(caption, parent);
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    attach_tooltip(*b, tooltip);
    return b;
}

QLineEdit* labeled_entry(QWidget* parent, QGridLayout& grid, int row, const QString& label,
                         TextVar& var, const QString& tooltip, int width_chars) {
    QLineEdit* entry = labeled_entry(parent, grid, row, label, var, width_chars);
    attach_tooltip(*entry, tooltip);
    return entry;
}

}  // namespace tarvelo::gui
