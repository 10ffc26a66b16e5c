#pragma once

#include <QString>

#include <functional>

class QGridLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tarvelo::gui {

class TextVar;

// The window's own hover help on `control` (nothing for an empty text); never Qt's tooltip box.
void attach_tooltip(QWidget& control, const QString& text);

// A push button that runs `action` when clicked, with its hover help.
QPushButton* button(QWidget* parent, const QString& caption, std::function<void()> action,
                    const QString& tooltip);

// labeled_entry with its hover help.
QLineEdit* labeled_entry(QWidget* parent, QGridLayout& grid, int row, const QString& label,
                         TextVar& var, const QString& tooltip, int width_chars = 18);

}  // namespace tarvelo::gui
