#include "gui/support/seams.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace tarvelo::gui {

void QtSeams::show_error(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox::critical(parent, title, message);
}

void QtSeams::show_info(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox::information(parent, title, message);
}

bool QtSeams::ask_yes_no(QWidget* parent, const QString& title, const QString& question) {
    // Own button captions: without a Qt translation the standard ones would be English.
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtSeams::open_file_name(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QString QtSeams::save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                                const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

void QtSeams::open_url(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

std::chrono::system_clock::time_point QtSeams::now() { return std::chrono::system_clock::now(); }

}  // namespace tarvelo::gui
