#pragma once

// C entry points of the window module "tarvelo_gui", loaded on demand so the command line never
// loads Qt. Both sides include this header.
#ifdef _WIN32
#define TARVELO_GUI_EXPORT __declspec(dllexport)
#else
#define TARVELO_GUI_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Shows a modal error box; both texts are UTF-8. Returns 0 when the box was shown.
typedef int (*tarvelo_gui_show_error_box_fn)(const char* title, const char* message);
}

#define TARVELO_GUI_MODULE "tarvelo_gui"
#define TARVELO_GUI_SHOW_ERROR_BOX "tarvelo_gui_show_error_box"
