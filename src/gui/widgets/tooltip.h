#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace tarvelo::gui {

// Delayed hover help: after the pointer has rested on the control for `delay_ms`, a borderless
// yellow box with the text opens just below it; leaving the control or pressing a mouse button on
// it closes the box again. The tooltip is a child of the control, so it lives exactly as long.
class ToolTip : public QObject {
  public:
    static constexpr int DEFAULT_DELAY_MS = 450;
    static constexpr int WRAP_WIDTH = 380;

    ToolTip(QWidget* control, QString text, int delay_ms = DEFAULT_DELAY_MS);
    ~ToolTip() override;

    QWidget* control() const { return control_; }
    const QString& text() const { return text_; }
    int delay_ms() const { return delay_ms_; }
    bool pending() const { return timer_.isActive(); }
    // Milliseconds until a pending show; -1 when nothing is pending.
    int remaining_ms() const { return timer_.remainingTime(); }
    // The open tooltip window, or nullptr.
    QLabel* tip_window() const { return window_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void schedule();
    void show_tip();
    void hide_tip();

    QWidget* control_;
    QString text_;
    int delay_ms_;
    QTimer timer_;
    QPointer<QLabel> window_;
};

}  // namespace tarvelo::gui
