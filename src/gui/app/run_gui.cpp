#include "gui/app/run_gui.h"

#include "common/app_paths.h"
#include "core/coin_catalog.h"
#include "core/coin_profiles.h"
#include "gui/app/mining_cost_app.h"
#include "gui/support/qt_text.h"
#include "gui/windows/info_windows.h"
#include "miners/miner_adapters.h"
#include "net/app_context.h"
#include "platform/display.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>

#include <exception>
#include <iostream>
#include <stdexcept>

namespace tarvelo::gui {

namespace {

const char* const NO_DISPLAY =
    "Das Programmfenster kann nicht geöffnet werden, weil keine grafische Anzeige erreichbar ist.";

// With TARVELO_FIRST_FRAME naming a PNG file, the window saves its first painted frame there
// and ends, after reading the help and privacy texts: the package check starts the installed
// program this way to see that it finds its module, catalog and shipped files.
class FirstFrame : public QObject {
  public:
    FirstFrame(QWidget& root, std::string file) : root_(root), file_(std::move(file)) {
        root_.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &root_ && event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, this, [this] { save_and_quit(); });
        }
        return false;
    }

  private:
    void save_and_quit() {
        int status = 0;
        try {
            read_text_resource(resource_path({"hilfe.txt"}));
            read_text_resource(resource_path({"datenschutz.txt"}));
            if (!root_.grab().save(qstring(path_from_utf8(file_)), "PNG"))
                throw std::runtime_error("Das erste Bild des Fensters konnte nicht nach " + file_ +
                                         " geschrieben werden.");
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            status = 1;
        }
        QApplication::exit(status);
    }

    QWidget& root_;
    std::string file_;
    bool seen_ = false;
};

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
    std::unique_ptr<FirstFrame> first_frame;
    if (const auto file = platform::env_value("TARVELO_FIRST_FRAME"); file && !file->empty())
        first_frame = std::make_unique<FirstFrame>(app.root(), *file);
    app.root().show();
    return QApplication::exec();
}

}  // namespace tarvelo::gui
