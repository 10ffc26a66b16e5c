#include "gui/app/run_gui.h"

#include "common/app_paths.h"
#include "core/coin_catalog.h"
#include "core/coin_profiles.h"
#include "gui/app/mining_cost_app.h"
#include "gui/support/qt_text.h"
#include "miners/miner_adapters.h"
#include "net/app_context.h"
#include "platform/display.h"
#include "platform/environment.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>

namespace tarvelo::gui {

namespace {

const char* const NO_DISPLAY =
    "Das Programmfenster kann nicht geöffnet werden, weil keine grafische Anzeige erreichbar ist.";

}  // namespace

std::optional<std::string> display_problem() {
    // A platform chosen explicitly (for example "offscreen") is Qt's business.
    if (const auto chosen = platform::env_value("QT_QPA_PLATFORM"); chosen && !chosen->empty())
        return std::nullopt;
    if (platform::graphical_display_reachable()) return std::nullopt;
    return std::string(NO_DISPLAY);
}

void load_window_coin_profiles() {
    install_coin_profiles(profiles_from_catalog(load_coin_catalog(), [](const std::string& name) {
        return adapter_key_for_executable_name(name);
    }));
}

int run_gui(const std::string& installation_id, std::shared_ptr<Seams> seams) {
    std::unique_ptr<QApplication> own_app;
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "Tarvelo";
        static char* argv[] = {name, nullptr};
        own_app = std::make_unique<QApplication>(argc, argv);
    }
    // Every window of the program gets the logo as its icon; without the file Qt's own stays.
    const QPixmap logo(qstring(resource_path({"assets", "tarvelo-logo.png"})));
    if (!logo.isNull()) QApplication::setWindowIcon(QIcon(logo));
    MiningCostApp app(installation_id, load_app_context(),
                      seams ? std::move(seams) : std::make_shared<QtSeams>());
    QObject::connect(
        &app, &MiningCostApp::closed, QApplication::instance(), [] { QApplication::quit(); },
        Qt::QueuedConnection);
    app.root().show();
    QApplication::exec();
    return 0;
}

}  // namespace tarvelo::gui
