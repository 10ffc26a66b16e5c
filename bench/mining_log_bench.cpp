// The mining page under a miner that prints 10,000 lines a second for 10 seconds: the GUI
// thread's longest stall while the lines arrive, seen as the largest gap between the ticks of a
// 1 ms timer, against the same timer in the idle window of the same run; and what the log holds
// at the end.
//
// The same program is the miner: copied under the name this platform's XMRig release gives its
// program and started by the real page, it floods.
#include "gui/app/mining_cost_app.h"
#include "gui/app/run_gui.h"
#include "gui/pages/mining_page.h"
#include "gui/support/output_lines.h"
#include "miners/miner_adapters.h"
#include "net/app_context.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tarvelo;

constexpr int LINES_PER_SECOND = 10000;
constexpr int SECONDS = 10;
constexpr int IDLE_MS = 3000;

// 100 lines every 10 ms, each like XMRig's share line, numbered.
int flood() {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    int n = 0;
    for (int burst = 0; burst < LINES_PER_SECOND / 100 * SECONDS; ++burst) {
        for (int i = 0; i < 100; ++i, ++n)
            std::printf("[2022-04-21 22:40:51.151]  cpu      accepted (%d/0) diff 8572 (103 ms)\n",
                        n);
        std::fflush(stdout);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (burst + 1)));
    }
    return 0;
}

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

class YesSeams : public gui::QtSeams {
  public:
    void show_error(QWidget*, const QString& title, const QString& message) override {
        std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), message.toUtf8().constData());
        std::exit(1);
    }
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return true; }
};

// Ticks of a 1 ms timer; the largest gap between two is the longest the GUI thread was busy.
struct Ticks {
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 max_gap = 0;
    qint64 max_at = 0;
    qint64 first = -1;
    std::vector<qint64> gaps;
    void tick() {
        const qint64 now = clock.nsecsElapsed();
        if (first < 0) first = now;
        if (last >= 0) {
            if (now - last > max_gap) max_at = now - first;
            max_gap = std::max(max_gap, now - last);
            gaps.push_back(now - last);
        }
        last = now;
    }
    void reset() {
        last = -1;
        first = -1;
        max_gap = 0;
        gaps.clear();
    }
    double percentile_ms(double p) {
        if (gaps.empty()) return 0.0;
        std::sort(gaps.begin(), gaps.end());
        return gaps[static_cast<std::size_t>(p * static_cast<double>(gaps.size() - 1))] / 1e6;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The page accepts only the file name the running platform's XMRig release uses.
    const std::string miner_name = get_adapter("xmrig").preferred_executables.front();
    if (fs::path(argv[0]).filename() == miner_name) return flood();

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    test::TempFolder home;
    test::ScopedEnv local("LOCALAPPDATA", (home.path() / "local").c_str());
    test::ScopedEnv home_env("HOME", home.path().c_str());
    test::ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").c_str());
    test::ScopedEnv services("TARVELO_SERVICES", nullptr);
    // The local node and every service: a loopback server answering 404 at once.
    test::LoopbackServer node;
    const fs::path data = home.path() / "local" / "KelbrandSoftware" / "Tarvelo";
    home.write("local/KelbrandSoftware/Tarvelo/settings.json",
               R"({"coin": "Monero", "power_watts": "150", "electricity_price_value": "40",
                   "threads": "2"})");
    const fs::path miner = home.path() / "miner" / miner_name;
    fs::create_directories(miner.parent_path());
    fs::copy_file(fs::canonical("/proc/self/exe"), miner);

    QApplication qt(argc, argv);
    gui::load_window_coin_profiles();
    AppContext context;
    context.data_folder = data;
    std::map<std::string, std::string> addresses;
    for (const char* key : {"btc_stats", "xmr_explorer", "kraken", "blockchair", "coingecko",
                            "whattomine", "github_api", "github_web", "update"})
        addresses[key] = node.base_url() + "/" + key;
    addresses["two_miners"] = node.base_url() + "/{coin}";
    context.services = ServiceAddresses(addresses);
    gui::MiningCostApp app("00000000-0000-4000-8000-000000000000", context,
                           std::make_shared<YesSeams>());
    app.tabs().setCurrentIndex(5);
    app.root().show();

    Ticks ticks;
    ticks.clock.start();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, &app, [&ticks] { ticks.tick(); });

    double idle_max_ms = 0.0;
    double idle_p99_ms = 0.0;
    long rss_before = 0;
    double start_ms = 0.0;
    QElapsedTimer run_time;
    QPlainTextEdit* mining_log =
        app.root().findChild<QPlainTextEdit*>(QStringLiteral("mining_log"));
    QObject::connect(&app.mining_page(), &gui::MiningPage::miner_exited, &app, [&] {
        const double flood_ms = static_cast<double>(run_time.elapsed());
        const double max_ms = static_cast<double>(ticks.max_gap) / 1e6;
        const double p99_ms = ticks.percentile_ms(0.99);
        timer.stop();
        const QString log = mining_log->toPlainText();
        const qsizetype lines = mining_log->document()->blockCount();
        const QString last =
            log.section(QLatin1Char(0x0A), -2, -2);  // the flood's last line before the exit line
        std::printf("Miner: %d Zeilen/s über %d s (%d Zeilen), Lauf bis zum Ende: %.0f ms\n",
                    LINES_PER_SECOND, SECONDS, LINES_PER_SECOND * SECONDS, flood_ms);
        std::printf(
            "Längste Pause des GUI-Threads: %.1f ms unter Last, %.1f ms im Leerlauf "
            "(Verhältnis %.1f); 99. Perzentil %.2f ms / %.2f ms\n",
            max_ms, idle_max_ms, idle_max_ms > 0 ? max_ms / idle_max_ms : 0.0, p99_ms, idle_p99_ms);
        std::printf(
            "Protokoll am Ende: %lld Zeilen (Grenze %d), %lld Zeichen ≈ %.2f MiB Text; "
            "letzte Minerzeile: %s\n",
            static_cast<long long>(lines), gui::MINER_OUTPUT_MAX_LINES,
            static_cast<long long>(log.size()), static_cast<double>(log.size()) * 2.0 / 1048576.0,
            last.toUtf8().constData());
        std::printf(
            "Start des Miners (Prüfungen, Erreichbarkeit, Prozessstart): %.1f ms; größte "
            "Pause bei %.0f ms des Laufs\n",
            start_ms, static_cast<double>(ticks.max_at) / 1e6);
        std::printf("Arbeitsspeicher (RSS): %ld KiB vor dem Lauf, %ld KiB danach\n", rss_before,
                    rss_kib());
        std::fflush(stdout);
        std::_Exit(0);
    });

    // First the idle window, then the flood.
    QTimer::singleShot(500, &app, [&] {
        ticks.reset();
        timer.start();
    });
    QTimer::singleShot(500 + IDLE_MS, &app, [&] {
        idle_max_ms = static_cast<double>(ticks.max_gap) / 1e6;
        idle_p99_ms = ticks.percentile_ms(0.99);
        ticks.reset();
        rss_before = rss_kib();
        QWidget& root = app.root();
        const auto type = [&root](const char* name, const QString& text) {
            root.findChild<QLineEdit*>(QString::fromUtf8(name))->setText(text);
        };
        type("miner_path_entry", QString::fromStdString(miner.string()));
        type("endpoint_entry", QStringLiteral("127.0.0.1:%1").arg(node.port()));
        type("wallet_entry", QStringLiteral("FAKEWALLETxBENCHxONLY"));
        type("threads_entry", QStringLiteral("2"));
        root.findChild<QCheckBox*>(QStringLiteral("consent_box"))->setChecked(true);
        QPushButton* start = nullptr;
        for (QPushButton* b : root.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Mining starten")) start = b;
        QElapsedTimer start_time;
        start_time.start();
        start->click();
        start_ms = static_cast<double>(start_time.nsecsElapsed()) / 1e6;
        // The stall while lines arrive, not the start with its checks.
        ticks.reset();
        run_time.start();
    });
    QTimer::singleShot(60000, &app, [] {
        std::fprintf(stderr, "Der Miner endete nicht binnen 60 s.\n");
        std::_Exit(1);
    });
    return QApplication::exec();
}
