#include "gui/support/tip_window.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace tarvelo::gui {

namespace {

constexpr int PAD_X = 6;
constexpr int PAD_Y = 4;
constexpr int BORDER = 1;

}  // namespace

QLabel* open_tip_window(const QString& text, QPoint top_left, int wrap_width) {
    auto* label = new QLabel;
    label->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus);
    label->setAttribute(Qt::WA_ShowWithoutActivating);
    label->setAttribute(Qt::WA_DeleteOnClose);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setIndent(0);  // a bordered label would indent by half an "x" and wrap too early
    label->setFont(QFont());
    label->setStyleSheet(QStringLiteral("QLabel { background-color: #ffffe1; color: #111111; "
                                        "border: %1px solid #111111; padding: %2px %3px; }")
                             .arg(BORDER)
                             .arg(PAD_Y)
                             .arg(PAD_X));
    label->setText(text);
    label->ensurePolished();
    const QFontMetrics metrics(label->font());
    const QRect text_box = metrics.boundingRect(QRect(0, 0, wrap_width, 100000),
                                                Qt::TextWordWrap | Qt::AlignLeft, text);
    label->setWordWrap(true);
    label->setFixedWidth(std::min(wrap_width, text_box.width()) + 2 * (PAD_X + BORDER));
    label->setFixedHeight(label->heightForWidth(label->width()));
    label->move(top_left);
    label->show();
    return label;
}

}  // namespace tarvelo::gui
