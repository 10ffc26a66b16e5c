#include "common/errors.h"
#include "gui/app/run_gui.h"
#include "gui/error_box.h"
#include "gui/gui_module.h"

#include <exception>
#include <string>

extern "C" TARVELO_GUI_EXPORT int tarvelo_gui_show_error_box(const char* title,
                                                             const char* message) {
    try {
        tarvelo::gui::show_error_box(QString::fromUtf8(title), QString::fromUtf8(message));
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

extern "C" TARVELO_GUI_EXPORT int tarvelo_gui_run(const char* installation_id,
                                                  tarvelo_gui_report_fn report, void* context) {
    if (const auto problem = tarvelo::gui::display_problem()) {
        report(problem->c_str(), context);
        return 1;
    }
    try {
        tarvelo::gui::load_window_coin_profiles();
    } catch (const std::exception& e) {
        const std::string message = std::string("Die Software konnte nicht gestartet werden:\n\n") +
                                    tarvelo::user_message(e);
        report(message.c_str(), context);
        tarvelo::gui::show_error_box(QStringLiteral("Tarvelo – Startfehler"),
                                     QString::fromStdString(message));
        return 1;
    }
    try {
        return tarvelo::gui::run_gui(installation_id);
    } catch (const std::exception& e) {
        const std::string message = std::string(
                                        "Das Programmfenster wurde wegen eines Fehlers "
                                        "beendet: ") +
                                    tarvelo::user_message(e);
        report(message.c_str(), context);
        return 1;
    }
}
