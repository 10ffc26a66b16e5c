#include "gui/error_box.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>

namespace tarvelo::gui {

void show_error_box(const QString& title, const QString& message) {
    std::unique_ptr<QApplication> own_app;
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "Tarvelo";
        static char* argv[] = {name, nullptr};
        own_app = std::make_unique<QApplication>(argc, argv);
    }
    QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok);
    box.exec();
}

}  // namespace tarvelo::gui
