#pragma once

#include <QFont>
#include <QString>

class QPlainTextEdit;
class QWidget;

namespace tarvelo::gui {

// "Consolas" 10 where the system has it, else the system's fixed-width font in size 10.
QFont report_font();

// A read-only text area of `lines` text lines without wrapping, with both scroll bars, that
// takes all extra space of its parent's layout.
QPlainTextEdit* text_with_scrollbars(QWidget* parent, int lines = 12);

// Replaces the whole content of a read-only text area.
void replace_text(QPlainTextEdit& area, const QString& text);
// Appends one line and scrolls to the end.
void append_text(QPlainTextEdit& area, const QString& line);

}  // namespace tarvelo::gui
