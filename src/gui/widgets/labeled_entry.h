#pragma once

#include <QString>

class QGridLayout;
class QLineEdit;
class QWidget;

namespace tarvelo::gui {

class TextVar;

// A label in column 0 of `row` and a single-line entry bound to `var` in column 1, which
// stretches; `width_chars` sets the entry's preferred width. Returns the entry.
QLineEdit* labeled_entry(QWidget* parent, QGridLayout& grid, int row, const QString& label,
                         TextVar& var, int width_chars = 18);

// Preferred width of a control holding about `chars` average characters.
int width_for_chars(const QWidget& widget, int chars);

}  // namespace tarvelo::gui
