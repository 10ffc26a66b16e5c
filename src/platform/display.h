#pragma once

namespace tarvelo::platform {

// Whether the system's graphical display can be reached. On X11 systems that means DISPLAY is set
// and the X server answers (libxcb is loaded only for this question); Windows always has one.
bool graphical_display_reachable();

}  // namespace tarvelo::platform
