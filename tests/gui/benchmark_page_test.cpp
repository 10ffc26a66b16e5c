#include "miner_pages_support.h"

#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "state/settings_store.h"
#include "support/fake_power_tree.h"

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

QString result_line(QWidget& root) { return shown_text<QLabel>(root, "xmrig_result"); }
QString benchmark_output(QWidget& root) {
    return shown_text<QPlainTextEdit>(root, "benchmark_text");
}

TEST_F(MinerPageTest, LimitNoteFollowsTheTypedPercentage) {
    auto app = open(8);
    QWidget& root = app->root();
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
        type_into_box(root, "xmrig_percent_box", typed);
        EXPECT_EQ(shown_text<QLabel>(root, "xmrig_limit_note").toStdString(), note);
    }
}

TEST_F(MinerPageTest, BenchmarkStartChecksPercentThenRangeThenPathAndStartsNothing) {
    auto app = open(8);
    QWidget& root = app->root();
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
        {"50", misnamed,
         running_miner_platform() == MinerPlatform::Windows
             ? "Die Datei heißt nicht wie eine erwartete XMRig-EXE. Bitte das offizielle "
               "Windows-Paket oder die automatische Bereitstellung verwenden."
             : "Die Datei heißt nicht wie das erwartete XMRig-Programm „xmrig“."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        seams_->errors.clear();
        seams_->expect_errors(1);
        type_into_box(root, "xmrig_percent_box", c.percent);
        type_into(root, "xmrig_path_entry", c.path);
        click(root, "RandomX-Benchmark starten");
        ASSERT_EQ(seams_->errors.size(), 1u);
        EXPECT_EQ(seams_->errors[0].title, QStringLiteral("XMRig-Benchmark"));
        EXPECT_EQ(seams_->errors[0].message.toStdString(), c.message);
        EXPECT_TRUE(seams_->questions.empty());
        EXPECT_EQ(result_line(root), QStringLiteral("Noch nicht ausgeführt."));
        EXPECT_TRUE(benchmark_output(root).isEmpty()) << "nothing started";
    }
}

TEST_F(MinerPageTest, MeasuredHashrateGoesIntoTheCalculationWithLiveDataReloaded) {
    write_settings(R"({"coin": "Benutzerdefiniert"})");
    auto app = open(8);
    QWidget& root = app->root();
    const fs::path args = home_.path() / "args.txt";
    type_into(root, "xmrig_path_entry", fake_miner(program_name("xmrig"), bench_script(args)));
    type_into_box(root, "xmrig_percent_box", "25");

    // Declined: nothing runs.
    seams_->answer_next(false);
    click(root, "RandomX-Benchmark starten");
    ASSERT_EQ(seams_->questions.size(), 1u);
    EXPECT_EQ(seams_->questions[0].title, QStringLiteral("RandomX-Benchmark starten?"));
    EXPECT_EQ(seams_->questions[0].message.toStdString(),
              "XMRig verwendet höchstens 2 CPU-Thread(s) (25-%-Vorgabe) und läuft mit niedriger "
              "Priorität. Die tatsächliche Linux-Auslastung kann kurzzeitig abweichen. Es wird "
              "keine Mining-Verbindung aufgebaut und kein Coin gemined. Fortfahren?");
    QTest::qWait(100);
    EXPECT_FALSE(fs::exists(args));
    EXPECT_EQ(result_line(root), QStringLiteral("Noch nicht ausgeführt."));

    seams_->answer_next(true);
    const int fetches = requests_to("/xmr/api/networkinfo");
    click(root, "RandomX-Benchmark starten");
    EXPECT_EQ(result_line(root), QStringLiteral("XMRig-Benchmark läuft …"));
    wait_for([&] { return result_line(root).startsWith(QStringLiteral("Gemessene")); });
    EXPECT_EQ(test::read_text(args),
              "--bench=1M --threads=2 --cpu-max-threads-hint=25 --randomx-init=1 "
              "--cpu-priority=0 --print-time=1 --no-color\n")
        << "the limit and the benchmark mode reach XMRig";
    EXPECT_EQ(shown_text<QComboBox>(root, "calculation_coin_box"), QStringLiteral("Monero"));
    EXPECT_EQ(entry_labelled(root, "Algorithmus").text(), QStringLiteral("RandomX"));
    EXPECT_EQ(entry_labelled(root, "Hashrate").text(), QStringLiteral("11065.4"));
    EXPECT_EQ(shown_text<QComboBox>(root, "hashrate_unit_box"), QStringLiteral("H/s"));
    EXPECT_EQ(
        result_line(root),
        QStringLiteral(
            "Gemessene RandomX-Hashrate: 11.065,40 H/s. Wert in die Kalkulation übernommen."));
    EXPECT_TRUE(benchmark_output(root).contains(
        QStringLiteral("benchmark finished in 90.372 seconds (11065.4 h/s)")));
    // The reload runs and recalculates with the measured rate.
    wait_for([&] { return status_bar(root) == QStringLiteral("Berechnung abgeschlossen."); });
    EXPECT_EQ(requests_to("/xmr/api/networkinfo"), fetches + 1);
    EXPECT_EQ(entry_labelled(root, "Netzwerk-Hashrate H/s").text(), QStringLiteral("66179667"));
    show_page(app->root(), "Benchmark");
    test::save_screenshot(root, QStringLiteral("benchmark_finished_with_output"));
}

// The power drawn while the benchmark runs: named on the system page, shown with the efficiency,
// adopted into the calculation as measured, and the mark gone once the field is edited.
TEST_F(MinerPageTest, MeasuredPowerOfTheBenchmarkGoesIntoTheCalculationMarked) {
    test::FakePowerTree power;
    power.add_zone(0, "package-0", 262143328850);
    power.run_counter(0, 54.0, 262143328850, 1000000);
    power.start_counters();
    sysfs_root_ = power.root();
    nvidia_smi_ = power.write_nvidia_smi("echo '0, NVIDIA GeForce RTX 3070, 115.00'\n");
    write_settings(R"({"coin": "Benutzerdefiniert", "power_watts": "90",
                       "electricity_price_value": "30"})");
    auto app = open(8);
    QWidget& root = app->root();
    wait_for([&] {
        return shown_text<QLabel>(root, "power_sources").contains(QStringLiteral("GPU 0"));
    });
    EXPECT_EQ(shown_text<QLabel>(root, "power_sources").toStdString(),
              "Leistungsmessung:\nCPU-Paket: messbar\nGPU 0 (NVIDIA GeForce RTX 3070): messbar\n"
              "AMD-Grafikkarten: Keine AMD-Grafikkarte mit Leistungssensor gefunden.");
    show_page(app->root(), "System");
    test::save_screenshot(root, QStringLiteral("system_power_sources"));

    const fs::path args = home_.path() / "args.txt";
    type_into(root, "xmrig_path_entry",
              fake_miner(program_name("xmrig"), "sleep 2\n" + bench_script(args)));
    seams_->answer_next(true);
    click(root, "RandomX-Benchmark starten");
    const std::regex final_line(
        "Gemessene Leistung: CPU-Paket (\\d+),\\d W · GPU 0 \\(NVIDIA GeForce RTX 3070\\) "
        "115,0 W · Summe (\\d+,\\d) W");
    std::smatch parts;
    std::string figures;
    wait_for(
        [&] {
            figures =
                shown_text<QLabel>(app->benchmark_page(), "measured_power_figures").toStdString();
            return std::regex_match(figures, parts, final_line);
        },
        20000);
    ASSERT_TRUE(std::regex_match(figures, parts, final_line)) << figures;
    const int cpu_watts = std::stoi(parts[1].str());
    EXPECT_GE(cpu_watts, 40) << figures;
    EXPECT_LE(cpu_watts, 70) << figures;
    std::string sum = parts[2].str();
    if (sum.ends_with(",0")) sum.resize(sum.size() - 2);  // an entry drops a zero decimal
    EXPECT_TRUE(shown_text<QLabel>(app->benchmark_page(), "measured_power_efficiency")
                    .startsWith(QStringLiteral("Effizienz: ")));
    show_page(app->root(), "Benchmark");
    test::save_screenshot(root, QStringLiteral("benchmark_measured_power"));

    click(root, "Gemessene Leistung übernehmen");
    EXPECT_EQ(entry_labelled(root, "Leistungsaufnahme W").text().toStdString(), sum);
    EXPECT_EQ(status_bar(root),
              QStringLiteral("Gemessene Leistung in die Kalkulation übernommen."));
    // The benchmark made Monero the coin; its live data and calculation follow.
    wait_for([&] { return !entry_labelled(root, "Netzwerk-Hashrate H/s").text().isEmpty(); });
    click(root, "Berechnen");
    const std::string marked = "Leistungsaufnahme (gemessen):";
    EXPECT_NE(shown_text<QPlainTextEdit>(root, "result_text").toStdString().find(marked),
              std::string::npos);
    choose_menu(app->root(), "Datei", "Einstellungen speichern");
    EXPECT_TRUE(load_settings(data_folder() / "settings.json").power_watts_measured);

    type_into(entry_labelled(root, "Leistungsaufnahme W"), QStringLiteral("170"));
    click(root, "Berechnen");
    EXPECT_EQ(shown_text<QPlainTextEdit>(root, "result_text").toStdString().find(marked),
              std::string::npos);
    choose_menu(app->root(), "Datei", "Einstellungen speichern");
    EXPECT_FALSE(load_settings(data_folder() / "settings.json").power_watts_measured);
}

TEST_F(MinerPageTest, BenchmarkWithoutUsableRateLeavesTheCalculationAlone) {
    auto app = open(8);
    QWidget& root = app->root();
    for (int run = 0; run < 3; ++run) seams_->answer_next(true);
    const fs::path args = home_.path() / "args.txt";
    const QString hashrate = entry_labelled(root, "Hashrate").text();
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
        type_into(root, "xmrig_path_entry",
                  fake_miner(program_name("xmrig"), bench_script(args, c.code, c.log)));
        click(root, "RandomX-Benchmark starten");
        wait_for([&] { return result_line(root).startsWith(QStringLiteral("Benchmark beendet")); });
        EXPECT_EQ(result_line(root).toStdString(),
                  "Benchmark beendet (Code " + std::to_string(c.code) +
                      "). Hashrate konnte nicht sicher aus der Ausgabe übernommen werden.");
        EXPECT_EQ(entry_labelled(root, "Hashrate").text(), hashrate);
        EXPECT_EQ(status_bar(root), QStringLiteral("XMRig-Benchmark beendet."));
    }

    // A benchmark ended by the mining page's stop reports code 1; a second start meanwhile is
    // refused.
    type_into(root, "xmrig_path_entry",
              fake_miner(program_name("xmrig"),
                         "head -n 30 '" +
                             test::fixture_path("xmrig_log_bench_1M_6.16.2_windows.txt").string() +
                             "'\necho läuft\nexec sleep 30\n"));
    click(root, "RandomX-Benchmark starten");
    EXPECT_EQ(result_line(root), QStringLiteral("XMRig-Benchmark läuft …"));
    wait_for([&] { return benchmark_output(root).endsWith(QStringLiteral("\nläuft")); });
    EXPECT_TRUE(
        benchmark_output(root).contains(QStringLiteral("ABOUT        XMRig/6.16.2 gcc/10.1.0\n")));
    show_page(app->root(), "Benchmark");
    test::save_screenshot(root, QStringLiteral("benchmark_running"));
    seams_->errors.clear();
    seams_->expect_errors(1);
    click(root, "RandomX-Benchmark starten");
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].title.toStdString(), APP_NAME);
    EXPECT_EQ(seams_->errors[0].message, QStringLiteral("Ein XMRig-Prozess läuft bereits."));
    click(root, "Mining stoppen");
    wait_for([&] { return result_line(root).startsWith(QStringLiteral("Benchmark beendet")); });
    EXPECT_EQ(result_line(root),
              QStringLiteral("Benchmark beendet (Code 1). Hashrate konnte nicht sicher aus der "
                             "Ausgabe übernommen werden."));
}

TEST_F(MinerPageTest, LateOutputOfAnEarlierRunNeverReachesTheNextRun) {
    auto app = open(8);
    QWidget& root = app->root();
    seams_->answer_next(true);
    seams_->answer_next(true);
    // The first run's lines and exit are queued but not yet delivered when the second starts:
    // the test does not return to the event loop between the runs.
    type_into(root, "xmrig_path_entry",
              fake_miner(program_name("xmrig"), "echo erster Lauf\nexit 5\n"));
    auto results = std::make_shared<QStringList>();
    QObject::connect(&app->benchmark_page(), &BenchmarkPage::xmrig_benchmark_finished, &root,
                     [results, &root] { results->push_back(result_line(root)); });
    click(root, "RandomX-Benchmark starten");
    // Off the event loop until the runner has seen the exit, so its delivery is still queued.
    while (app->miners().runner().running())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    type_into(root, "xmrig_path_entry",
              fake_miner(program_name("xmrig"), "echo zweiter Lauf\nexit 7\n"));
    click(root, "RandomX-Benchmark starten");
    wait_for([&] { return result_line(root).startsWith(QStringLiteral("Benchmark beendet")); });
    QTest::qWait(200);
    EXPECT_EQ(results->filter(QStringLiteral("Benchmark beendet")).size(), 1) << "one run ended";
    EXPECT_EQ(benchmark_output(root), QStringLiteral("zweiter Lauf"));
    EXPECT_EQ(result_line(root),
              QStringLiteral("Benchmark beendet (Code 7). Hashrate konnte nicht sicher aus der "
                             "Ausgabe übernommen werden."));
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
    type_into(root, "xmrig_path_entry", fake_miner(program_name("xmrig"), bench_script(args)));

    seams_->answer_next(true);
    click(root, "RandomX-Benchmark starten");
    wait_for([&] { return result_line(root).startsWith(QStringLiteral("Gemessene")); });
    EXPECT_EQ(shown_text<QComboBox>(root, "calculation_coin_box"), QStringLiteral("Monero"));
    EXPECT_EQ(shown_text<QComboBox>(root, "mining_coin_box"), QStringLiteral("Monero"));
    EXPECT_EQ(shown_text<QLineEdit>(root, "endpoint_entry"), QStringLiteral("127.0.0.1:18081"));

    publish_release("xmrig", "6.26.0", "exit 0\n");
    seams_->answer_next(false);
    click(root, "Miner automatisch bereitstellen");
    wait_for([&] { return seams_->questions.size() == 2; });
    EXPECT_EQ(seams_->questions[1].title, QStringLiteral("XMRig herunterladen?"));
    EXPECT_EQ(github_.hits("/api/repos/xmrig/xmrig/releases/latest"), 1);
}

TEST_F(MinerPageTest, ChoosingXmrigValidatesTheFile) {
    auto app = open(8);
    QWidget& root = app->root();
    const QString before = shown_text<QLineEdit>(root, "xmrig_path_entry");
    seams_->choose_file(QString::fromStdString(fake_miner("xmrig-6.26.exe", "exit 0\n")));
    const std::string chosen = fake_miner(program_name("xmrig"), "exit 0\n");
    seams_->choose_file(QString::fromStdString(chosen));
    seams_->expect_errors(1);
    click(root, "XMRig auswählen");
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].title, QStringLiteral("XMRig auswählen"));
    EXPECT_TRUE(seams_->errors[0].message.startsWith(QStringLiteral("Die Datei heißt nicht wie ")));
    EXPECT_EQ(shown_text<QLineEdit>(root, "xmrig_path_entry"), before);

    click(root, "XMRig auswählen");
    EXPECT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(shown_text<QLineEdit>(root, "xmrig_path_entry").toStdString(), chosen);
    EXPECT_EQ(status_bar(root), QStringLiteral("XMRig für den Benchmark ausgewählt."));
    choose_menu(app->root(), "Datei", "Einstellungen speichern");
    const Settings saved = load_settings(settings_path(data_folder()));
    EXPECT_EQ(saved.xmrig_path, chosen);
}

TEST_F(MinerPageTest, SyntheticTestReportsItsRate) {
    auto app = open(8);
    QWidget& root = app->root();
    click(root, "CPU-Test starten");
    const auto result = [&] { return shown_text<QLabel>(root, "synthetic_result").toStdString(); };
    EXPECT_EQ(result(), "CPU-Test läuft …");
    wait_for([&] { return result() != "CPU-Test läuft …"; });
    EXPECT_TRUE(std::regex_match(
        result(), std::regex("\\d+,\\d{3} Mio\\. SHA-256-Aufrufe/s\\. Nur Funktions- "
                             "und Lasttest, nicht für Mining-Ertrag verwenden\\.")))
        << result();
    EXPECT_EQ(status_bar(root), QStringLiteral("CPU-Test abgeschlossen."));
    show_page(app->root(), "Benchmark");
    test::save_screenshot(root, QStringLiteral("benchmark_idle"));
}

}  // namespace
}  // namespace tarvelo::gui::test_pages
