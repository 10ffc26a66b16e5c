#pragma once

#include <QString>

#include <chrono>

class QWidget;

namespace tarvelo::gui {

// Everything of the window that waits for a person or looks outside: message boxes, questions,
// file dialogs, the web browser and the clock. Tests replace it, so nothing blocks there.
class Seams {
  public:
    virtual ~Seams() = default;
    // A modal error box.
    virtual void show_error(QWidget* parent, const QString& title, const QString& message);
    // A modal information box: nothing went wrong, there is just nothing to do.
    virtual void show_info(QWidget* parent, const QString& title, const QString& message);
    // A modal yes/no question; true for "yes".
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& question);
    // File dialogs; an empty text when the person cancelled.
    virtual QString open_file_name(QWidget* parent, const QString& title, const QString& filter);
    virtual QString save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                                   const QString& filter);
    // Opens an address (web page or mailto:) in the system's program for it.
    virtual void open_url(const QString& url);
    virtual std::chrono::system_clock::time_point now();
};

}  // namespace tarvelo::gui
