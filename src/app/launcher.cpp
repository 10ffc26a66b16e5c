#include "app/cli.h"
#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "common/errors.h"
#include "gui/gui_module.h"
#include "net/app_context.h"
#include "platform/dynamic_library.h"
#include "platform/environment.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

// Shows the start-up error box when a display is there; the message always goes to stderr first,
// so a headless machine still learns why nothing started.
int startup_failure(const std::string& reason) {
    const std::string message = "Die Software konnte nicht gestartet werden:\n\n" + reason;
    std::cerr << message << std::endl;
    if (tarvelo::platform::display_available()) {
        try {
            const tarvelo::platform::DynamicLibrary module(tarvelo::program_module_path(
                tarvelo::platform::module_file_name(TARVELO_GUI_MODULE)));
            auto show = reinterpret_cast<tarvelo_gui_show_error_box_fn>(
                module.symbol(TARVELO_GUI_SHOW_ERROR_BOX));
            if (show != nullptr) {
                const std::string title = std::string(tarvelo::APP_NAME) + " – Startfehler";
                show(title.c_str(), message.c_str());
            }
        } catch (const std::exception&) {
            // The message is on stderr already; a missing window module must not hide it.
        }
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    tarvelo::platform::use_utf8_console();
    try {
        const auto args = tarvelo::platform::utf8_arguments(argc, argv);
        try {
            tarvelo::load_coin_profiles();
        } catch (const std::exception& e) {
            return startup_failure(tarvelo::user_message(e));
        }
        const tarvelo::AppContext context = tarvelo::load_app_context();
        const int status = tarvelo::run_command_line(context, args, std::cout, std::cerr);
        std::cout.flush();
        return status;
    } catch (const std::exception& e) {
        return startup_failure(tarvelo::user_message(e));
    }
}
