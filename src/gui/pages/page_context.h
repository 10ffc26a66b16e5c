#pragma once

#include "gui/support/seams.h"
#include "gui/support/selection.h"
#include "gui/support/window_vars.h"

#include <QString>
#include <QWidget>

namespace tarvelo {
struct AppContext;
struct Settings;
}  // namespace tarvelo

namespace tarvelo::gui {

// What the main window lends every page: the shared selection, the dialogs, the status line and
// what was read at start. A page reaches nothing else of the window and nothing of another page.
struct PageContext {
    Selection& selection;
    Seams& seams;
    const AppContext& context;
    const Settings& settings;  // as loaded at start
    TextVar& status;
    QWidget& window;  // the parent of dialogs

    // The status line says it, and an error box shows it.
    void show_error(const QString& title, const QString& message) const {
        status.set(message);
        seams.show_error(&window, title, message);
    }
};

}  // namespace tarvelo::gui
