// Time from the start of the process to the first painted frame of the main window, or of an
// empty QMainWindow with --reference. Prints the milliseconds and ends at once, so the caller
// measuring the whole process sees start-up and first frame only.
#include "gui/app/mining_cost_app.h"
#include "gui/app/run_gui.h"
#include "net/app_context.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const auto process_start = std::chrono::steady_clock::now();

// Ends the process on the first paint of the watched window.
class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const std::chrono::duration<double, std::milli> elapsed =
                std::chrono::steady_clock::now() - process_start;
            std::printf("%.3f\n", elapsed.count());
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool reference = argc > 1 && std::strcmp(argv[1], "--reference") == 0;
    QApplication app(argc, argv);
    FirstPaint watcher;
    if (reference) {
        QMainWindow window;
        window.resize(1120, 790);
        window.installEventFilter(&watcher);
        window.show();
        return QApplication::exec();
    }
    tarvelo::gui::load_window_coin_profiles();
    tarvelo::gui::MiningCostApp window("00000000-0000-4000-8000-000000000000",
                                       tarvelo::load_app_context(),
                                       std::make_shared<tarvelo::gui::Seams>());
    window.root().installEventFilter(&watcher);
    window.root().show();
    return QApplication::exec();
}
