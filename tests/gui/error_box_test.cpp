#include "gui/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarvelo::gui {
namespace {

TEST(ErrorBoxTest, ShowsTitleAndMessageModally) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "gui_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QString seen_title, seen_text;
    bool critical = false;
    // Watchdog: inspect and close the box once it is shown; give up after five seconds.
    QTimer poll;
    int attempts = 0;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen_title = box->windowTitle();
            seen_text = box->text();
            critical = box->icon() == QMessageBox::Critical;
            box->accept();
        } else if (++attempts > 100) {
            QApplication::closeAllWindows();
        }
    });
    poll.start(50);
    show_error_box(QStringLiteral("Tarvelo – Startfehler"),
                   QStringLiteral("Die Software konnte nicht gestartet werden:\n\nGrund."));
    EXPECT_EQ(seen_title.toStdString(), "Tarvelo – Startfehler");
    EXPECT_EQ(seen_text.toStdString(), "Die Software konnte nicht gestartet werden:\n\nGrund.");
    EXPECT_TRUE(critical);
}

}  // namespace
}  // namespace tarvelo::gui
