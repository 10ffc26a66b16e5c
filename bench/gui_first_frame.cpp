// Time from the start of the process to the first painted frame of the main window, or of an
// empty QMainWindow with --reference, or (--calculation) to the first calculation report filled
// from live data. Prints the milliseconds and ends at once, so the caller measuring the whole
// process sees start-up and that moment only.
#include "gui/app/mining_cost_app.h"
#include "gui/app/run_gui.h"
#include "net/app_context.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const auto process_start = std::chrono::steady_clock::now();

// Ends the process on the first paint of the watched window.
[[noreturn]] void report_and_end() {
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - process_start;
    std::printf("%.3f\n", elapsed.count());
    std::fflush(stdout);
    std::_Exit(0);
}

class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) report_and_end();
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool reference = argc > 1 && std::strcmp(argv[1], "--reference") == 0;
    const bool calculation = argc > 1 && std::strcmp(argv[1], "--calculation") == 0;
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
                                       std::make_shared<tarvelo::gui::QtSeams>());
    window.root().show();
    if (!calculation) {
        window.root().installEventFilter(&watcher);
        return QApplication::exec();
    }
    // The report is written once the live data of the selected coin arrived and was calculated.
    QObject::connect(&window.calculation_page(), &tarvelo::gui::CalculationPage::calculated,
                     &window, [] { report_and_end(); });
    QTimer::singleShot(20000, &window, [&window] {
        std::fprintf(stderr, "Keine Berechnung nach 20 s; Status: %s\n",
                     window.status_var.get().toUtf8().constData());
        std::_Exit(1);
    });
    return QApplication::exec();
}
