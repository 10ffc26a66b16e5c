#include "gui/widgets/tooltip.h"

#include "gui/support/tip_window.h"

#include <QEvent>

#include <utility>

namespace tarvelo::gui {

namespace {

constexpr int OFFSET_X = 18;
constexpr int OFFSET_Y = 6;

}  // namespace

ToolTip::ToolTip(QWidget* control, QString text, int delay_ms)
    : QObject(control), control_(control), text_(std::move(text)), delay_ms_(delay_ms) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ToolTip::show_tip);
    // Screen readers read the text from here; the own window below draws it instead of Qt's.
    control_->setToolTip(text_);
    control_->setAccessibleDescription(text_);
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
            case QEvent::ToolTip:
                return true;  // Qt's own tooltip would show the same text a second time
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
    const QPoint origin = control_->mapToGlobal(QPoint(0, 0));
    window_ = open_tip_window(
        text_, QPoint(origin.x() + OFFSET_X, origin.y() + control_->height() + OFFSET_Y),
        WRAP_WIDTH);
}

void ToolTip::hide_tip() {
    timer_.stop();
    if (window_) {
        window_->close();
        window_ = nullptr;
    }
}

}  // namespace tarvelo::gui
