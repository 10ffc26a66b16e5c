#include "gui/widgets/text_area.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace tarvelo::gui {

QFont report_font() {
    QFont font(QStringLiteral("Consolas"), 10);
    if (QFontInfo(font).family() != QStringLiteral("Consolas")) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(10);
    }
    return font;
}

QPlainTextEdit* text_with_scrollbars(QWidget* parent, int lines) {
    auto* area = new QPlainTextEdit(parent);
    area->setReadOnly(true);
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    area->setFont(report_font());
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const QFontMetrics metrics(area->font());
    area->setMinimumHeight(std::min(lines, 6) * metrics.lineSpacing());
    area->resize(area->width(), lines * metrics.lineSpacing());
    return area;
}

void replace_text(QPlainTextEdit& area, const QString& text) { area.setPlainText(text); }

void append_text(QPlainTextEdit& area, const QString& line) {
    area.moveCursor(QTextCursor::End);
    area.insertPlainText(line + QLatin1Char('\n'));
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
}

}  // namespace tarvelo::gui
