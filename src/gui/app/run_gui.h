#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tarvelo::gui {

class Seams;

// Why no window can be opened here (no display, or a display that does not answer), as one
// German sentence; nothing when the window can open. Checked before Qt starts, as Qt ends the
// process when it finds no display.
std::optional<std::string> display_problem();

// The module's own start-up: the coin catalog and the profiles, in the module's copy of them.
void load_window_coin_profiles();

// Opens the main window for the installation ID and runs the event loop until the window has
// been closed. Uses the application object when one exists, else creates one.
int run_gui(const std::string& installation_id, std::shared_ptr<Seams> seams = nullptr);

}  // namespace tarvelo::gui
