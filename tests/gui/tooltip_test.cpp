#include "gui/widgets/tooltip.h"

#include "windows_test_support.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tarvelo::gui {
namespace {

using test::gui_app;

void enter(QWidget& w) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), w.mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(&w, &event);
}

void leave(QWidget& w) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &event);
}

bool wait_for_tip(const ToolTip& tip) {
    return QTest::qWaitFor([&] { return tip.tip_window() != nullptr; }, 5000);
}

class ToolTipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host.resize(300, 120);
        button = new QPushButton(QStringLiteral("Berechnen"), &host);
        button->setGeometry(20, 30, 120, 30);
        host.move(100, 100);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    QApplication& app = gui_app();  // before any widget
    QWidget host;
    QPushButton* button = nullptr;
};

TEST_F(ToolTipTest, OpensAfterTheDelayBelowTheControlWithItsLook) {
    auto* tip = new ToolTip(button, QStringLiteral("Berechnet Mining-Kosten."));
    EXPECT_EQ(tip->delay_ms(), 450);
    enter(*button);
    EXPECT_TRUE(tip->pending());
    EXPECT_EQ(tip->tip_window(), nullptr);  // not before the delay
    ASSERT_TRUE(wait_for_tip(*tip));

    QLabel* window = tip->tip_window();
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->text(), QStringLiteral("Berechnet Mining-Kosten."));
    EXPECT_LT(window->contentsRect().height(),
              2 * QFontMetrics(window->font()).height());  // one line
    const QPoint corner = button->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(window->pos(), QPoint(corner.x() + 18, corner.y() + button->height() + 6));
    const QImage pixels = window->grab().toImage();
    EXPECT_EQ(pixels.pixelColor(pixels.width() / 2, 2).name(), QStringLiteral("#ffffe1"));
    EXPECT_EQ(pixels.pixelColor(0, pixels.height() / 2).name(), QStringLiteral("#111111"));
    EXPECT_EQ(window->palette().color(QPalette::WindowText).name(), QStringLiteral("#111111"));
    test::save_screenshot(*window, QStringLiteral("tooltip"));

    // A second enter while shown changes nothing; leaving closes it.
    enter(*button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tip->pending(); }, 5000));
    EXPECT_EQ(tip->tip_window(), window);
    leave(*button);
    EXPECT_EQ(tip->tip_window(), nullptr);
}

TEST_F(ToolTipTest, LeavingEarlyOrEmptyTextNeverOpensAWindow) {
    auto* tip = new ToolTip(button, QStringLiteral("Hilfe"));
    enter(*button);
    leave(*button);
    EXPECT_FALSE(tip->pending());
    QTest::qWait(700);
    EXPECT_EQ(tip->tip_window(), nullptr);

    auto* empty = new ToolTip(button, QString(), 10);
    enter(*button);
    EXPECT_TRUE(wait_for_tip(*tip));  // the other tooltip on the same control still works
    EXPECT_FALSE(empty->pending());
    EXPECT_EQ(empty->tip_window(), nullptr);
}

TEST_F(ToolTipTest, ReenteringRestartsTheDelay) {
    auto* tip = new ToolTip(button, QStringLiteral("Hilfe"), 1000);
    enter(*button);
    QTest::qWait(600);
    leave(*button);
    EXPECT_EQ(tip->remaining_ms(), -1);
    enter(*button);
    // The delay counts from the re-entry: a timer kept from the first enter had at most 400 ms.
    EXPECT_GT(tip->remaining_ms(), 900);
    EXPECT_EQ(tip->tip_window(), nullptr);
    ASSERT_TRUE(wait_for_tip(*tip));
}

TEST_F(ToolTipTest, ClickClosesAndExistingHandlersKeepWorking) {
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, button, [&] { ++clicks; });
    auto* tip = new ToolTip(button, QStringLiteral("Hilfe"), 20);
    enter(*button);
    ASSERT_TRUE(wait_for_tip(*tip));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(tip->tip_window(), nullptr);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ToolTipTest, LongTextWrapsAtTheWrapWidth) {
    QString text;
    for (int i = 0; i < 30; ++i) text += QStringLiteral("Gesamtleistung an der Steckdose ");
    auto* tip = new ToolTip(button, text.trimmed(), 10);
    enter(*button);
    ASSERT_TRUE(wait_for_tip(*tip));
    QLabel* window = tip->tip_window();
    const QRect inner = window->contentsRect();
    EXPECT_LE(inner.width(), ToolTip::WRAP_WIDTH);
    EXPECT_GT(inner.width(), ToolTip::WRAP_WIDTH - 80);
    EXPECT_GE(inner.height(), 5 * QFontMetrics(window->font()).height());
    EXPECT_GE(window->height(), window->heightForWidth(window->width()));
    test::save_screenshot(*window, QStringLiteral("tooltip_wrapped"));
}

TEST_F(ToolTipTest, DiesWithItsControl) {
    auto* other = new QPushButton(QStringLiteral("X"), &host);
    other->show();
    QPointer<ToolTip> tip = new ToolTip(other, QStringLiteral("Hilfe"), 10);
    enter(*other);
    ASSERT_TRUE(wait_for_tip(*tip));
    QPointer<QLabel> window = tip->tip_window();
    delete other;
    EXPECT_TRUE(tip.isNull());
    EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace tarvelo::gui
