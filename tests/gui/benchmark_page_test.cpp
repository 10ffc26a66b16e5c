#include "miner_pages_support.h"

#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "state/settings_store.h"

#include <QSignalSpy>

#include <QLineEdit>
#include <QPlainTextEdit>

#include <regex>

namespace tarvelo::gui::test_pages {
namespace {

// A fake XMRig that records its arguments and prints the real benchmark log.
std::string bench_script(const fs::path& args_file, int code = 0,
                         const char* log = "xmrig_log_bench_1M_6.16.2_windows.txt") {
    return "echo \"$@\" > '" + args_file.string() + "'\ncat '" + test::fixture_path(log).string() +
           "'\nexit " + std::to_string(code) + "\n";
}

TEST_F(MinerPageTest, LimitNoteFollowsTheTypedPercentage) {
    auto app = open(8);
    const std::pair<const char*, const char*> cases[] = {
        {"50", "maximal 4 von 8 logischen CPU-Threads · niedrige Priorität"},
        {"10", "maximal 1 von 8 logischen CPU-Threads · niedrige Priorität"},
        {" 50,0 ", "maximal 4 von 8 logischen CPU-Threads · niedrige Priorität"},
        {"100", "maximal 8 von 8 logischen CPU-Threads · niedrige Priorität"},
        {"12.5", "Bitte eine ganze Zahl von 1 bis 100 eingeben."},
        {"0", "Bitte eine ganze Zahl von 1 bis 100 eingeben."},
        {"101", "Bitte eine ganze Zahl von 1 bis 100 eingeben."},
        {"4294967346", "Bitte eine ganze Zahl von 1 bis 100 eingeben."},
        {"", "Bitte eine ganze Zahl von 1 bis 100 eingeben."},
    };
    for (const auto& [typed, note] : cases) {
        SCOPED_TRACE(typed);
        app->xmrig_benchmark_cpu_percent_var.set(QString::fromUtf8(typed));
        EXPECT_EQ(app->xmrig_benchmark_limit_note_var.text(), note);
    }
}

TEST_F(MinerPageTest, BenchmarkStartChecksPercentThenRangeThenPathAndStartsNothing) {
    auto app = open(8);
    const std::string xmrig = fake_miner(program_name("xmrig"), "exit 0\n");
    const std::string misnamed = fake_miner("miner.exe", "exit 0\n");
    struct Case {
        const char* percent;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"viel", "", "XMRig-CPU-Limit ist keine gültige Zahl."},
        {"12,5", "", "XMRig-CPU-Limit muss eine ganze Zahl sein."},
        {"0", "", "Das XMRig-CPU-Limit muss zwischen 1 und 100 Prozent liegen."},
        {"4294967346", xmrig, "Das XMRig-CPU-Limit muss zwischen 1 und 100 Prozent liegen."},
        {"50", "", "Die ausgewählte XMRig-Datei wurde nicht gefunden."},
        {"50", misnamed, path_check_message(misnamed, "xmrig")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        seams_->errors.clear();
        seams_->expect_errors(1);
        app->xmrig_benchmark_cpu_percent_var.set(QString::fromUtf8(c.percent));
        app->xmrig_var.set(c.path);
        app->run_xmrig_benchmark();
        ASSERT_EQ(seams_->errors.size(), 1u);
        EXPECT_EQ(seams_->errors[0].title, QStringLiteral("XMRig-Benchmark"));
        EXPECT_EQ(seams_->errors[0].message.toStdString(), c.message);
        EXPECT_TRUE(seams_->questions.empty());
        EXPECT_FALSE(app->runner.running());
        EXPECT_EQ(app->xmrig_result_var.text(), "Noch nicht ausgeführt.");
    }
}

TEST_F(MinerPageTest, MeasuredHashrateGoesIntoTheCalculationWithLiveDataReloaded) {
    write_settings(R"({"coin": "Benutzerdefiniert"})");
    auto app = open(8);
    const fs::path args = home_.path() / "args.txt";
    app->xmrig_var.set(fake_miner(program_name("xmrig"), bench_script(args)));
    app->xmrig_benchmark_cpu_percent_var.set(QStringLiteral("25"));

    // Declined: nothing runs.
    seams_->answer_next(false);
    app->run_xmrig_benchmark();
    ASSERT_EQ(seams_->questions.size(), 1u);
    EXPECT_EQ(seams_->questions[0].title, QStringLiteral("RandomX-Benchmark starten?"));
    EXPECT_EQ(seams_->questions[0].message.toStdString(),
              "XMRig verwendet höchstens 2 CPU-Thread(s) (25-%-Vorgabe) und läuft mit niedriger "
              "Priorität. Die tatsächliche Linux-Auslastung kann kurzzeitig abweichen. Es wird "
              "keine Mining-Verbindung aufgebaut und kein Coin gemined. Fortfahren?");
    EXPECT_FALSE(app->runner.running());
    EXPECT_FALSE(fs::exists(args));

    seams_->answer_next(true);
    const int fetches = requests_to("/xmr/api/networkinfo");
    QSignalSpy finished(app.get(), &MiningCostApp::xmrig_benchmark_finished);
    app->run_xmrig_benchmark();
    EXPECT_EQ(app->xmrig_result_var.text(), "XMRig-Benchmark läuft …");
    wait_for([&] { return finished.count() == 1; });
    EXPECT_EQ(test::read_text(args),
              "--bench=1M --threads=2 --cpu-max-threads-hint=25 --randomx-init=1 "
              "--cpu-priority=0 --print-time=1 --no-color\n")
        << "the limit and the benchmark mode reach XMRig";
    EXPECT_EQ(app->selection.coin.text(), "Monero");
    EXPECT_EQ(app->algorithm_var.text(), "RandomX");
    EXPECT_EQ(app->hashrate_var.text(), "11065.4");
    EXPECT_EQ(app->hashrate_unit_var.text(), "H/s");
    EXPECT_EQ(app->xmrig_result_var.text(),
              "Gemessene RandomX-Hashrate: 11.065,40 H/s. Wert in die Kalkulation übernommen.");
    EXPECT_TRUE(app->benchmark_text->toPlainText().contains(
        QStringLiteral("benchmark finished in 90.372 seconds (11065.4 h/s)")));
    // The reload runs and recalculates with the measured rate.
    wait_for([&] { return app->status_var.text() == "Berechnung abgeschlossen."; });
    EXPECT_EQ(requests_to("/xmr/api/networkinfo"), fetches + 1);
    EXPECT_EQ(app->network_hashrate_var.text(), "66179667");
    app->tabs().setCurrentIndex(4);
    app->root().show();
    test::save_screenshot(app->root(), QStringLiteral("benchmark_finished_with_output"));
}

TEST_F(MinerPageTest, BenchmarkWithoutUsableRateLeavesTheCalculationAlone) {
    auto app = open(8);
    for (int run = 0; run < 3; ++run) seams_->answer_next(true);
    QSignalSpy finished(app.get(), &MiningCostApp::xmrig_benchmark_finished);
    const fs::path args = home_.path() / "args.txt";
    const std::string hashrate = app->hashrate_var.text();
    struct Case {
        const char* label;
        int code;
        const char* log;
    };
    const Case cases[] = {
        {"rate but failure", 3, "xmrig_log_bench_1M_6.16.2_windows.txt"},
        {"success without rate", 0, "trex_log_0.26.8_startup_idle_windows.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        app->xmrig_var.set(fake_miner(program_name("xmrig"), bench_script(args, c.code, c.log)));
        const int before = finished.count();
        app->run_xmrig_benchmark();
        wait_for([&] { return finished.count() == before + 1; });
        EXPECT_EQ(app->xmrig_result_var.text(),
                  "Benchmark beendet (Code " + std::to_string(c.code) +
                      "). Hashrate konnte nicht sicher aus der Ausgabe übernommen werden.");
        EXPECT_EQ(app->hashrate_var.text(), hashrate);
        EXPECT_EQ(app->status_var.text(), "XMRig-Benchmark beendet.");
    }

    // A benchmark ended by the mining page's stop reports code 1; a second start meanwhile is
    // refused.
    app->xmrig_var.set(fake_miner(
        program_name("xmrig"),
        "head -n 30 '" + test::fixture_path("xmrig_log_bench_1M_6.16.2_windows.txt").string() +
            "'\necho läuft\nexec sleep 30\n"));
    const int before = finished.count();
    app->run_xmrig_benchmark();
    wait_for(
        [&] { return app->benchmark_text->toPlainText().endsWith(QStringLiteral("\nläuft")); });
    EXPECT_TRUE(app->benchmark_text->toPlainText().contains(
        QStringLiteral("ABOUT        XMRig/6.16.2 gcc/10.1.0\n")));
    app->tabs().setCurrentIndex(4);
    app->root().show();
    test::save_screenshot(app->root(), QStringLiteral("benchmark_running"));
    seams_->errors.clear();
    seams_->expect_errors(1);
    app->run_xmrig_benchmark();
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].title.toStdString(), APP_NAME);
    EXPECT_EQ(seams_->errors[0].message, QStringLiteral("Ein XMRig-Prozess läuft bereits."));
    app->stop_mining();
    wait_for([&] { return finished.count() == before + 1; });
    EXPECT_EQ(app->xmrig_result_var.text(),
              "Benchmark beendet (Code 1). Hashrate konnte nicht sicher aus der Ausgabe "
              "übernommen werden.");
}

TEST_F(MinerPageTest, LateOutputOfAnEarlierRunNeverReachesTheNextRun) {
    auto app = open(8);
    seams_->answer_next(true);
    seams_->answer_next(true);
    QSignalSpy finished(app.get(), &MiningCostApp::xmrig_benchmark_finished);
    // The first run's lines and exit are queued but not yet delivered when the second starts.
    app->xmrig_var.set(fake_miner(program_name("xmrig"), "echo erster Lauf\nexit 5\n"));
    app->run_xmrig_benchmark();
    while (app->runner.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app->xmrig_var.set(fake_miner(program_name("xmrig"), "echo zweiter Lauf\nexit 7\n"));
    app->run_xmrig_benchmark();
    wait_for([&] { return finished.count() == 1 && !app->runner.running(); });
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(app->benchmark_text->toPlainText(), QStringLiteral("zweiter Lauf"));
    EXPECT_EQ(app->xmrig_result_var.text(),
              "Benchmark beendet (Code 7). Hashrate konnte nicht sicher aus der Ausgabe "
              "übernommen werden.");
}

// The benchmark measures Monero: from then on Monero is the coin of every page, and preparing the
// miner asks about XMRig's download instead of refusing a coin switch nobody made.
TEST_F(MinerPageTest, BenchmarkOnBitcoinMakesMoneroTheCoinEverywhereAndInstallAsks) {
    write_settings(R"({"coin": "Bitcoin", "threads": "2"})");
    auto app = open(8);
    QWidget& root = app->root();
    ASSERT_EQ(shown_text<QComboBox>(root, "calculation_coin_box"), QStringLiteral("Bitcoin"));
    ASSERT_EQ(shown_text<QComboBox>(root, "mining_coin_box"), QStringLiteral("Bitcoin"));
    const fs::path args = home_.path() / "args.txt";
    app->xmrig_var.set(fake_miner(program_name("xmrig"), bench_script(args)));

    seams_->answer_next(true);
    button_captioned(root, QStringLiteral("RandomX-Benchmark starten")).click();
    wait_for([&] {
        return shown_text<QLabel>(root, "xmrig_result").startsWith(QStringLiteral("Gemessene"));
    });
    EXPECT_EQ(shown_text<QComboBox>(root, "calculation_coin_box"), QStringLiteral("Monero"));
    EXPECT_EQ(shown_text<QComboBox>(root, "mining_coin_box"), QStringLiteral("Monero"));
    EXPECT_EQ(shown_text<QLineEdit>(root, "endpoint_entry"), QStringLiteral("127.0.0.1:18081"));

    publish_release("xmrig", "6.26.0", "exit 0\n");
    seams_->answer_next(false);
    button_captioned(root, QStringLiteral("Miner automatisch bereitstellen")).click();
    wait_for([&] { return seams_->questions.size() == 2; });
    EXPECT_EQ(seams_->questions[1].title, QStringLiteral("XMRig herunterladen?"));
}

TEST_F(MinerPageTest, ChoosingXmrigValidatesTheFile) {
    auto app = open(8);
    const QString before = app->xmrig_var.get();
    seams_->choose_file(QString::fromStdString(fake_miner("xmrig-6.26.exe", "exit 0\n")));
    seams_->choose_file(QString::fromStdString(fake_miner(program_name("xmrig"), "exit 0\n")));
    seams_->expect_errors(1);
    app->choose_xmrig();
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].title, QStringLiteral("XMRig auswählen"));
    EXPECT_TRUE(seams_->errors[0].message.startsWith(QStringLiteral("Die Datei heißt nicht wie ")));
    EXPECT_EQ(app->xmrig_var.get(), before);

    app->choose_xmrig();
    EXPECT_EQ(seams_->errors.size(), 1u);
    EXPECT_TRUE(app->xmrig_var.get().endsWith(QString::fromStdString("/" + program_name("xmrig"))));
    EXPECT_EQ(app->status_var.text(), "XMRig für den Benchmark ausgewählt.");
    app->save();
    const Settings saved = load_settings(settings_path(data_folder()));
    EXPECT_EQ(saved.xmrig_path, app->xmrig_var.text());
}

TEST_F(MinerPageTest, SyntheticTestReportsItsRate) {
    auto app = open(8);
    QSignalSpy finished(app.get(), &MiningCostApp::synthetic_benchmark_finished);
    app->run_synthetic_benchmark();
    EXPECT_EQ(app->synthetic_result_var.text(), "CPU-Test läuft …");
    wait_for([&] { return finished.count() == 1; });
    EXPECT_TRUE(
        std::regex_match(app->synthetic_result_var.text(),
                         std::regex("\\d+,\\d{3} Mio\\. SHA-256-Aufrufe/s\\. Nur Funktions- "
                                    "und Lasttest, nicht für Mining-Ertrag verwenden\\.")))
        << app->synthetic_result_var.text();
    EXPECT_EQ(app->status_var.text(), "CPU-Test abgeschlossen.");
    app->tabs().setCurrentIndex(4);
    app->root().show();
    test::save_screenshot(app->root(), QStringLiteral("benchmark_idle"));
}

}  // namespace
}  // namespace tarvelo::gui::test_pages
