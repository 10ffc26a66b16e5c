#pragma once

// C entry points of the window module "tarvelo_gui", loaded on demand so the command line never
// loads Qt. Both sides include this header; it includes no Qt header. The module does all of its
// own start-up (catalog, profiles, log file), so a window process uses only the module's copy of
// every process-wide state.
#ifdef _WIN32
#define TARVELO_GUI_EXPORT __declspec(dllexport)
#else
#define TARVELO_GUI_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Shows a modal error box; both texts are UTF-8. Returns 0 when the box was shown.
typedef int (*tarvelo_gui_show_error_box_fn)(const char* title, const char* message);

// Receives one German sentence (UTF-8) meant for standard error.
typedef void (*tarvelo_gui_report_fn)(const char* message, void* context);

// Opens the main window for the installation ID (UTF-8) and returns when it has been closed:
// 0 after a normal close, 1 when no window could be opened (the reason went to `report`).
typedef int (*tarvelo_gui_run_fn)(const char* installation_id, tarvelo_gui_report_fn report,
                                  void* context);
}

#define TARVELO_GUI_MODULE "tarvelo_gui"
#define TARVELO_GUI_SHOW_ERROR_BOX "tarvelo_gui_show_error_box"
#define TARVELO_GUI_RUN "tarvelo_gui_run"
