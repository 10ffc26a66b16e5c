#pragma once

#include <QPoint>
#include <QString>

class QLabel;

namespace tarvelo::gui {

// The one look of every hover help in the window: a borderless pale-yellow box with a thin dark
// border whose plain text wraps at word boundaries once it would grow past `wrap_width`.
// Opens at `top_left` (screen coordinates) without taking the focus and deletes itself on close.
QLabel* open_tip_window(const QString& text, QPoint top_left, int wrap_width);

}  // namespace tarvelo::gui
