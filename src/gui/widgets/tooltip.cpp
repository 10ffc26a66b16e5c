#include "gui/widgets/tooltip.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace tarvelo::gui {

namespace {

constexpr int PAD_X = 6;
constexpr int PAD_Y = 4;
constexpr int BORDER = 1;
constexpr int OFFSET_X = 18;
constexpr int OFFSET_Y = 6;

}  // namespace

ToolTip::ToolTip(QWidget* control, QString text, int delay_ms)
    : QObject(control), control_(control), text_(std::move(text)), delay_ms_(delay_ms) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ToolTip::show_tip);
    // An event filter comes in addition to the control's own handlers and never replaces them.
    control_->installEventFilter(this);
}

ToolTip::~ToolTip() {
    timer_.stop();
    delete window_.data();
}

bool ToolTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == control_) {
        switch (event->type()) {
            case QEvent::Enter:
                schedule();
                break;
            case QEvent::Leave:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::Hide:
                hide_tip();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ToolTip::schedule() {
    timer_.stop();
    timer_.start(delay_ms_);
}

void ToolTip::show_tip() {
    if (window_ || text_.isEmpty()) return;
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
    label->setText(text_);
    label->ensurePolished();
    // Lines wrap at word boundaries once they would grow past the wrap width.
    const QFontMetrics metrics(label->font());
    const QRect text_box = metrics.boundingRect(QRect(0, 0, WRAP_WIDTH, 100000),
                                                Qt::TextWordWrap | Qt::AlignLeft, text_);
    const int text_width = std::min(WRAP_WIDTH, text_box.width());
    label->setWordWrap(true);
    label->setFixedWidth(text_width + 2 * (PAD_X + BORDER));
    label->setFixedHeight(label->heightForWidth(label->width()));

    const QPoint origin = control_->mapToGlobal(QPoint(0, 0));
    label->move(origin.x() + OFFSET_X, origin.y() + control_->height() + OFFSET_Y);
    window_ = label;
    label->show();
}

void ToolTip::hide_tip() {
    timer_.stop();
    if (window_) {
        window_->close();
        window_ = nullptr;
    }
}

}  // namespace tarvelo::gui
