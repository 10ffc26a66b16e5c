#pragma once

#include "common/app_paths.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>

namespace tarvelo::gui {

// Shows an action's failure: modal error box titled after the action plus the status bar.
using ErrorReporter = std::function<void(const QString& title, const QString& message)>;
// Opens an address (https:, mailto:) in the default browser or mail program.
using UrlOpener = std::function<void(const QString& url)>;

// Longest help or privacy text read from disk.
inline constexpr std::size_t MAX_TEXT_RESOURCE_BYTES = 1024 * 1024;

// The whole file as UTF-8 text; std::runtime_error with a German sentence when it is missing,
// unreadable, too large or not valid UTF-8.
QString read_text_resource(const std::filesystem::path& file);

// The logo as the about window shows it: every n-th pixel kept, n = max(1, size div 112) per
// direction, so a 224-pixel logo shows at 112 pixels and a smaller one unchanged.
QImage reduce_logo(const QImage& logo);

// The help, privacy and about windows of the "Hilfe" menu. Each kind has at most one open window:
// choosing the entry again brings the open one to the front. The windows are children of `owner`
// (separate top-level windows that close with it) and delete themselves when closed.
class InfoWindows : public QObject {
  public:
    static constexpr int LOGO_TARGET = 112;

    InfoWindows(QWidget* owner, ErrorReporter show_error, UrlOpener open_url,
                std::filesystem::path resource_folder = resource_root());

    // "Hilfe" with "hilfe.txt", "Datenschutz" with "datenschutz.txt". Returns the window, or
    // nullptr when the file could not be read (the error went to the reporter).
    // `adapt` turns the file's text into what this system shows (none: as stored).
    QWidget* show_text_resource(const QString& title, const QString& file_name,
                                const std::function<QString(QString)>& adapt = {});
    QWidget* show_about();
    // Closes every open help, privacy and about window, for the close sequence of the window.
    void close_all();

  private:
    QWidget* reuse(const QString& key);

    QWidget* owner_;
    ErrorReporter show_error_;
    UrlOpener open_url_;
    std::filesystem::path resource_folder_;
    std::map<QString, QPointer<QWidget>> open_;
};

}  // namespace tarvelo::gui
