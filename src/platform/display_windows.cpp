#include "platform/display.h"

namespace tarvelo::platform {

bool graphical_display_reachable() { return true; }

}  // namespace tarvelo::platform
