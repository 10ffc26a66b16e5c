#include "app/gui_module.h"
#include "gui/error_box.h"

#include <exception>

extern "C" TARVELO_GUI_EXPORT int tarvelo_gui_show_error_box(const char* title,
                                                             const char* message) {
    try {
        tarvelo::show_error_box(QString::fromUtf8(title), QString::fromUtf8(message));
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}
