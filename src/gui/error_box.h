#pragma once

#include <QString>

namespace tarvelo::gui {

// Shows a modal critical message box; creates the application object when none exists yet.
void show_error_box(const QString& title, const QString& message);

}  // namespace tarvelo::gui
