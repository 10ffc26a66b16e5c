#pragma once

#include <QString>

#include <chrono>

class QWidget;

namespace tarvelo::gui {

// Everything of the window that waits for a person or looks outside: message boxes, questions,
// file dialogs, the web browser and the clock. The program uses QtSeams; tests answer from a
// script, so nothing ever waits for a person there.
class Seams {
  public:
    virtual ~Seams() = default;
    // A modal error box.
    virtual void show_error(QWidget* parent, const QString& title, const QString& message) = 0;
    // A modal information box: nothing went wrong, there is just nothing to do.
    virtual void show_info(QWidget* parent, const QString& title, const QString& message) = 0;
    // A modal yes/no question; true for "yes".
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& question) = 0;
    // File dialogs; an empty text when the person cancelled.
    virtual QString open_file_name(QWidget* parent, const QString& title,
                                   const QString& filter) = 0;
    virtual QString save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                                   const QString& filter) = 0;
    // Opens an address (web page or mailto:) in the system's program for it.
    virtual void open_url(const QString& url) = 0;
    virtual std::chrono::system_clock::time_point now() = 0;
};

// The real dialogs, the desktop's browser and the system clock.
class QtSeams : public Seams {
  public:
    void show_error(QWidget* parent, const QString& title, const QString& message) override;
    void show_info(QWidget* parent, const QString& title, const QString& message) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& question) override;
    QString open_file_name(QWidget* parent, const QString& title, const QString& filter) override;
    QString save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                           const QString& filter) override;
    void open_url(const QString& url) override;
    std::chrono::system_clock::time_point now() override;
};

}  // namespace tarvelo::gui
