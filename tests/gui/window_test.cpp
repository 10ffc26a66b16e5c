#include "common/app_paths.h"
#include "core/coin_profiles.h"
#include "gui/app/mining_cost_app.h"
#include "gui/app/run_gui.h"
#include "gui/widgets/odds_chart.h"
#include "gui/widgets/profit_odds_panel.h"
#include "net/app_context.h"
#include "state/settings_store.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "window_fixture.h"
#include "windows_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace tarvelo::gui {
namespace {

namespace fs = std::filesystem;
using namespace ::tarvelo::test;  // the window controls a person uses
using test::CannedReply;
using test::ScopedEnv;
using test::TempFolder;

std::string fixture(const char* name) { return test::read_text(test::fixture_path(name)); }

CannedReply reply(int status, std::string body, std::string type = "application/json",
                  std::chrono::milliseconds delay = {}) {
    CannedReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(type);
    r.delay = delay;
    return r;
}

QStringList qlist(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) out << QString::fromUtf8(item);
    return out;
}

SystemInfo sample_system(int gpus) {
    SystemInfo info;
    info.computer_name = "WERKBANK";
    info.operating_system = "Debian GNU/Linux 12";
    info.cpu_name = "AMD Ryzen 7 5800X 8-Core Processor";
    info.physical_cores = 8;
    info.logical_cores = 16;
    info.memory_bytes = 34359738368ULL;
    if (gpus > 0) info.gpus.push_back({"NVIDIA GeForce RTX 3060", 12884901888ULL, "31.0.15.3623"});
    if (gpus > 1) info.gpus.push_back({"AMD Radeon RX 6600", std::nullopt, ""});
    info.suggested_power_watts = 185;
    info.estimate_note = "Schätzung aus CPU-Kernen und Grafikadaptern.\nBitte messen.";
    return info;
}

// The window with a loopback update service.
class WindowTest : public test::WindowFixture {
  protected:
    WindowTest() { service_overrides_["update"] = server_.base_url() + "/update.json"; }

    std::unique_ptr<MiningCostApp> open(
        std::function<SystemInfo()> probe = [] { return sample_system(1); },
        fs::path resources = resource_root()) {
        return open_window(std::move(probe), std::move(resources));
    }

    // Requests other than the update check at start.
    std::vector<test::RecordedRequest> data_requests() const {
        std::vector<test::RecordedRequest> out;
        for (const auto& r : server_.requests())
            if (r.path != "/update.json") out.push_back(r);
        return out;
    }

    static void screenshot(QWidget& widget, const QString& name) {
        test::save_screenshot(widget, name);
    }
};

std::vector<std::string> lines_of(const QString& text) {
    std::vector<std::string> lines;
    std::istringstream in(text.toStdString());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(WindowTest, StartAppliesCoinDefaultsThenFetchesAndReportsLineByLine) {
    write_settings(R"({"power_watts": "120", "electricity_price_value": "40,55",
                       "hardware_cost_eur": "300", "horizon_days": "365"})");
    auto app = open();
    QMainWindow& root = app->root();
    EXPECT_EQ(root.windowTitle(), QStringLiteral("Tarvelo 0.10.2"));
    EXPECT_EQ(root.size(), QSize(1120, 790));
    QStringList tabs;
    for (int i = 0; i < app->tabs().count(); ++i) tabs << app->tabs().tabText(i);
    EXPECT_EQ(tabs, qlist({"System", "Kalkulation", "Miner-Vergleich", "GPU-Vergleich", "Benchmark",
                           "Mining vorbereiten"}));
    QStringList menus;
    for (QAction* a : root.menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, qlist({"Datei", "Ansicht", "Hilfe"}));

    // The coin defaults ran before any reply: Monero's reference values and a running fetch.
    const CoinProfile& monero = profile_by_name("Monero");
    EXPECT_EQ(app->selection.coin.text(), "Monero");
    EXPECT_EQ(app->selection.hashrate.text(), monero.default_hashrate);
    EXPECT_EQ(app->selection.hashrate_unit.text(), monero.default_hashrate_unit);
    EXPECT_EQ(app->status_var.text(), "Monero-Live-Daten werden geladen …");
    EXPECT_TRUE(app->calculation_page().result_text().toPlainText().isEmpty());

    wait_for([&] { return !app->calculation_page().result_text().toPlainText().isEmpty(); });
    EXPECT_EQ(app->selection.price.text(), "46.766");
    EXPECT_EQ(app->selection.network_hashrate.text(), "66179667");
    EXPECT_EQ(app->selection.block_reward.text(), "0.6");
    EXPECT_EQ(app->selection.block_time.text(), "120");
    EXPECT_EQ(app->selection.algorithm.text(), "RandomX");
    EXPECT_TRUE(std::regex_match(
        app->selection.source.text(),
        std::regex("127\\.0\\.0\\.1:\\d+ \\(Netzwerk\\), Kraken \\(EUR-Kurs\\), "
                   "Monero-Tail-Emission 0,6 XMR; Stand \\d{4}-\\d\\d-\\d\\dT.*")));
    EXPECT_EQ(app->status_var.text(), "Berechnung abgeschlossen.");

    const std::vector<std::string> expected = {
#include "monero_report.inc"
    };
    const std::vector<std::string> lines =
        lines_of(app->calculation_page().result_text().toPlainText());
    ASSERT_EQ(lines.size(), expected.size())
        << app->calculation_page().result_text().toPlainText().toStdString();
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    EXPECT_FALSE(app->calculation_page().result_text().toPlainText().endsWith(QLatin1Char('\n')));
    EXPECT_EQ(shown_text<QLabel>(app->root(), "hourly_cost").toStdString(),
              "Geschätzte Stromkosten bei dieser Leistung: 0,0487 € pro Stunde");

    // The system refresh follows on its own.
    wait_for([&] { return app->selection.system().has_value(); });
    root.show();
    for (int i = 0; i < app->tabs().count(); ++i) {
        app->tabs().setCurrentIndex(i);
        screenshot(root, QStringLiteral("main_%1").arg(i + 1));
    }
}

// Every label, button and entry of a page lies whole inside its parents, and a label has the
// room its text needs; `content` is the page inside its scroll area.
void expect_nothing_cut(QWidget& content, const std::string& where) {
    EXPECT_GE(content.width(), content.minimumSizeHint().width()) << where;
    EXPECT_GE(content.height(), content.minimumSizeHint().height()) << where;
    for (QWidget* w : content.findChildren<QWidget*>()) {
        const bool control =
            qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QAbstractButton*>(w) != nullptr ||
            qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QComboBox*>(w) != nullptr;
        if (!control || !w->isVisibleTo(&content)) continue;
        // Cells of tables and texts scroll in views of their own.
        bool own_view = false;
        for (QWidget* p = w->parentWidget(); p != &content; p = p->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(p) != nullptr) own_view = true;
        if (own_view) continue;
        const std::string name = where + " " + w->metaObject()->className() + " \"" +
                                 w->objectName().toStdString() + "\"";
        for (QWidget* c = w; c != &content; c = c->parentWidget())
            EXPECT_TRUE(c->parentWidget()->rect().contains(c->geometry()))
                << name << " leaves " << c->parentWidget()->metaObject()->className();
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && !label->text().isEmpty()) {
            if (label->wordWrap())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << name << ": " << label->text().toStdString();
            else
                EXPECT_TRUE(label->width() >= label->sizeHint().width() &&
                            label->height() >= label->sizeHint().height())
                    << name << ": " << label->text().toStdString();
        }
    }
}

TEST(WindowFrame, TheWindowOpensWithinTheWorkArea) {
    const QSize wanted(1120, 790);
    const QSize minimum(900, 650);
    const QMargins frame(8, 30, 8, 8);
    struct Case {
        QRect available;
        QRect expected;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1040}, {8, 30, 1120, 790}},        // room to spare: the wanted size
        {{0, 0, 1136, 828}, {8, 30, 1120, 790}},         // exactly room for frame and content
        {{0, 0, 1366, 728}, {8, 30, 1120, 690}},         // a laptop less its taskbar
        {{0, 0, 1280, 680}, {8, 30, 1120, 650}},         // lower still: the minimum height
        {{0, 32, 1024, 736}, {8, 62, 1008, 698}},        // panel at the top; narrower than wanted
        {{0, 0, 800, 600}, {8, 30, 900, 650}},           // never below the minimum
        {{1920, 0, 1280, 1024}, {1928, 30, 1120, 790}},  // a second screen's coordinates
    };
    for (const Case& c : cases)
        EXPECT_EQ(initial_window_frame(wanted, minimum, c.available, frame), c.expected)
            << c.available.width() << "x" << c.available.height();
    EXPECT_EQ(initial_window_frame(wanted, minimum, QRect(), frame), QRect(QPoint(), wanted));
}

TEST_F(WindowTest, EveryPageFitsTheDefaultSizeAndALaptopsWorkArea) {
    // The longest live-data message: the explorer refuses the connection.
    service_overrides_["xmr_explorer"] = "http://127.0.0.1:1/xmr/";
    write_settings(R"({"power_watts": "120"})");
    auto app = open();
    wait_for([&] { return app->status_var.text() == "Live-Daten konnten nicht geladen werden."; });
    wait_for([&] { return app->selection.system().has_value(); });
    QMainWindow& root = app->root();
    // The minimum fits a 1366×768 laptop's work area with the window's frame.
    EXPECT_LE(root.minimumWidth() + window_frame_margins.left() + window_frame_margins.right(),
              1280);
    EXPECT_LE(root.minimumHeight() + window_frame_margins.top() + window_frame_margins.bottom(),
              688);
    root.show();
    const QSize laptop = initial_window_frame(QSize(1120, 790), root.minimumSize(),
                                              QRect(0, 0, 1280, 680), window_frame_margins)
                             .size();
    for (const QSize size : {QSize(1120, 790), QSize(1280, 680), laptop}) {
        root.resize(size);
        for (int i = 0; i < app->tabs().count(); ++i) {
            app->tabs().setCurrentIndex(i);
            QApplication::processEvents();
            QApplication::processEvents();
            const std::string where = app->tabs().tabText(i).toStdString() + " at " +
                                      std::to_string(size.width()) + "x" +
                                      std::to_string(size.height());
            QWidget* tab = app->tabs().widget(i);
            // A page scrolls as a whole or in its own views (the tables, the mining form).
            auto* scroll = qobject_cast<QScrollArea*>(tab);
            if (scroll == nullptr)
                scroll = tab->findChild<QScrollArea*>(QStringLiteral("mining_scroll"));
            if (scroll != nullptr) {
                EXPECT_TRUE(scroll->widgetResizable()) << where;
            }
            expect_nothing_cut(scroll != nullptr ? *scroll->widget() : *tab, where);
            screenshot(
                root,
                QStringLiteral("page_%1_%2x%3").arg(i + 1).arg(size.width()).arg(size.height()));
        }
        // The mining log stays in sight below the form, twelve lines or more at the default size.
        const QPlainTextEdit* log = root.findChild<QPlainTextEdit*>(QStringLiteral("mining_log"));
        ASSERT_NE(log, nullptr);
        EXPECT_TRUE(root.rect().contains(QRect(log->mapTo(&root, QPoint()), log->size())));
        const int lines = log->viewport()->height() / log->fontMetrics().lineSpacing();
        if (size == QSize(1120, 790)) {
            EXPECT_GE(lines, 12);
        }
    }
    // The refused connection's message is on Kalkulation, whole.
    const QLabel* source = root.findChild<QLabel*>(QStringLiteral("source_line"));
    ASSERT_NE(source, nullptr);
    EXPECT_NE(source->text().indexOf(QStringLiteral("127.0.0.1:1")), -1)
        << source->text().toStdString();
}

// The first frame does not wait for the pages out of sight: they follow right after it and show
// what was chosen and probed meanwhile.
TEST_F(WindowTest, PagesOutOfSightFollowTheFirstFrame) {
    write_settings(R"({"coin": "Bitcoin", "threads": ""})");
    gui::LibraryCalls calls = gui::LibraryCalls::standard(context());
    calls.probe_system = [](std::stop_token) { return sample_system(1); };
    auto app = std::make_unique<MiningCostApp>("0f8fad5b-d9cb-469f-a165-70867728950e", context(),
                                               seams_, calls);
    QMainWindow& root = app->root();
    EXPECT_EQ(root.findChild<QComboBox*>(QStringLiteral("mining_coin_box")), nullptr);
    wait_for([&] { return app->selection.system().has_value(); });
    EXPECT_EQ(root.findChild<QComboBox*>(QStringLiteral("mining_coin_box")), nullptr);

    root.show();
    wait_for(
        [&] { return root.findChild<QComboBox*>(QStringLiteral("mining_coin_box")) != nullptr; });
    EXPECT_EQ(shown_text<QComboBox>(root, "mining_coin_box"), QStringLiteral("Bitcoin"));
    EXPECT_EQ(shown_text<QLineEdit>(root, "threads_entry"), QStringLiteral("8"));
    EXPECT_EQ(shown_text<QComboBox>(root, "whattomine_gpu_box"),
              QStringLiteral("NVIDIA GeForce RTX 3060"));
    EXPECT_EQ(shown_text<QLabel>(root, "xmrig_limit_note"),
              QStringLiteral("maximal 8 von 16 logischen CPU-Threads · niedrige Priorität"));
    QStringList submenu;
    for (QAction* top : root.menuBar()->actions())
        if (top->text() == QStringLiteral("Ansicht"))
            for (QAction* entry : top->menu()->actions())
                if (entry->menu() != nullptr && entry->text() == QStringLiteral("Miner-Vergleich"))
                    for (QAction* column : entry->menu()->actions()) submenu << column->text();
    EXPECT_TRUE(submenu.contains(QStringLiteral("Auswahl kopieren")))
        << submenu.join(u',').toStdString();
}

TEST_F(WindowTest, SystemRefreshShowsTheProbeAndFillsOnlyEmptyFields) {
    struct Case {
        const char* label;
        int gpus;
        std::optional<int> physical;
        int logical;
        const char* power_before;
        const char* threads_before;
        const char* power_after;
        const char* threads_after;
    };
    const Case cases[] = {
        {"two GPUs, empty fields", 2, 8, 16, "", "", "185", "8"},
        {"no GPU, fields kept", 0, 8, 16, "250", "3", "250", "3"},
        {"no physical count, one processor", 0, std::nullopt, 1, " ", "", "185", "1"},
        {"physical zero", 0, 0, 12, "", "", "185", "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write_settings(std::string(R"({"coin": "Benutzerdefiniert", "power_watts": ")") +
                       c.power_before + R"(", "threads": ")" + c.threads_before + R"("})");
        auto app = open([&c] {
            SystemInfo info = sample_system(c.gpus);
            info.physical_cores = c.physical;
            info.logical_cores = c.logical;
            return info;
        });
        EXPECT_EQ(shown_text<QLabel>(app->root(), "system_summary").toStdString(),
                  "System wird geprüft …");
        wait_for([&] { return app->selection.system().has_value(); });
        EXPECT_EQ(app->selection.power.text(), c.power_after);
        EXPECT_EQ(shown_text<QLineEdit>(app->root(), "threads_entry").toStdString(),
                  c.threads_after);
        EXPECT_EQ(app->status_var.text(), "Systemprüfung abgeschlossen.");
        EXPECT_EQ(control<QComboBox>(app->root(), "whattomine_gpu_box").count(), c.gpus);
        EXPECT_EQ(shown_text<QComboBox>(app->root(), "whattomine_gpu_box").toStdString(),
                  c.gpus > 0 ? "NVIDIA GeForce RTX 3060" : "");
        if (c.gpus == 2) {
            // The page names the running system, here Linux.
            EXPECT_EQ(shown_text<QPlainTextEdit>(app->root(), "system_text").toStdString(),
                      "Rechner: WERKBANK\nLinux: Debian GNU/Linux 12\n\n"
                      "CPU: AMD Ryzen 7 5800X 8-Core Processor\nPhysische Kerne: 8\n"
                      "Logische Prozessoren: 16\nArbeitsspeicher: 32.0 GiB\n\n"
                      "GPU 1: NVIDIA GeForce RTX 3060\n  Videospeicher: 12.0 GiB\n"
                      "  Treiber: 31.0.15.3623\n\n"
                      "GPU 2: AMD Radeon RX 6600\n  Videospeicher: nicht gemeldet\n"
                      "  Treiber: nicht gemeldet\n\n"
                      "Vorgeschlagene Leistungsaufnahme: 185 W\n"
                      "Schätzung aus CPU-Kernen und Grafikadaptern.\nBitte messen.");
            EXPECT_EQ(shown_text<QLabel>(app->root(), "system_summary").toStdString(),
                      "AMD Ryzen 7 5800X 8-Core Processor · 16 logische Prozessoren · 32.0 GiB "
                      "RAM");
            app->root().show();
            screenshot(app->root(), QStringLiteral("system_two_gpus"));
        }
    }
}

TEST_F(WindowTest, AFailedProbeIsLoggedWithTraceAndShownInABox) {
    write_settings(R"({"coin": "Benutzerdefiniert"})");
    seams_->expect_errors(1);
    auto app = open([]() -> SystemInfo {
        throw std::runtime_error("Die Hardwareabfrage konnte nicht gestartet werden.");
    });
    wait_for([&] { return !seams_->errors.empty(); });
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].title, QStringLiteral("Systemprüfung"));
    EXPECT_EQ(seams_->errors[0].message,
              QStringLiteral("Die Hardwareabfrage konnte nicht gestartet werden."));
    EXPECT_EQ(app->status_var.text(), "Die Hardwareabfrage konnte nicht gestartet werden.");
    const std::string log = test::read_text(data_folder() / "tarvelo.log");
    EXPECT_TRUE(std::regex_search(
        log, std::regex("(^|\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\| ERROR \\| "
                        "Systemprüfung fehlgeschlagen\nUrsache: Die Hardwareabfrage konnte nicht "
                        "gestartet werden\\.\n")))
        << log;
}

TEST_F(WindowTest, SettingsFillTheFieldsAndSaveWritesThemBack) {
    write_settings(R"({"coin": "Benutzerdefiniert", "electricity_price_value": "",
        "electricity_ct_kwh": "32.1", "electricity_price_unit": "€/MWh", "xmrig_path": " /opt/xmrig ",
        "miner_paths": {}, "power_watts": "95", "hardware_cost_eur": "10",
        "hardware_residual_eur": "2", "horizon_days": "30", "endpoint": "127.0.0.1:18081",
        "worker": "rig", "threads": 4, "whattomine_cost_value": "20",
        "whattomine_cost_unit": "USD/kWh", "whattomine_cost_usd_kwh": "0.25",
        "xmrig_benchmark_cpu_percent": "75", "gpu_report_wrap": false})");
    auto app = open();
    EXPECT_EQ(app->selection.coin.text(), "Benutzerdefiniert");
    EXPECT_EQ(app->selection.algorithm.text(), "Benutzerdefiniert");
    EXPECT_EQ(app->selection.source.text(), "Manuelle Daten – keine Online-Abfrage.");
    EXPECT_EQ(app->selection.hashrate.text(), "1000");
    EXPECT_EQ(app->selection.hashrate_unit.text(), "H/s");
    EXPECT_EQ(app->selection.electricity_price.text(), "32.1");
    EXPECT_EQ(app->selection.electricity_unit.text(), "€/MWh");
    EXPECT_EQ(app->selection.power.text(), "95");
    EXPECT_EQ(app->selection.horizon.text(), "30");
    EXPECT_EQ(shown_text<QLineEdit>(app->root(), "xmrig_path_entry").toStdString(), "/opt/xmrig");
    EXPECT_EQ(shown_text<QLineEdit>(app->root(), "endpoint_entry").toStdString(),
              "127.0.0.1:18081");
    EXPECT_EQ(shown_text<QLineEdit>(app->root(), "threads_entry").toStdString(), "4");
    EXPECT_EQ(shown_text<QComboBox>(app->root(), "xmrig_percent_box").toStdString(), "75");
    // 20 USD/kWh shown in US cents without grouping, so it reads back as 2000.
    EXPECT_EQ(shown_text<QLineEdit>(app->root(), "whattomine_cost_entry").toStdString(), "2000");
    EXPECT_EQ(shown_text<QComboBox>(app->root(), "whattomine_unit_box").toStdString(), "ct/kWh");
    EXPECT_TRUE(data_requests().empty());  // no live data for manual values

    struct Case {
        const char* price;
        const char* unit;
        const char* ct_kwh;
    };
    const Case cases[] = {{"0,3", "€/kWh", "30"}, {"teuer", "ct/kWh", "32.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price);
        type_into(control<QLineEdit>(app->root(), "electricity_price_entry"),
                  QString::fromUtf8(c.price));
        type_into(*control<QComboBox>(app->root(), "electricity_unit_box").lineEdit(),
                  QString::fromUtf8(c.unit));
        type_into(app->root(), "wallet_entry", "4AdUndXHHZ6cfufTMvppY6JwXNouMBzSkbLYfpAV5Usx");
        type_into(app->root(), "password_entry", "geheim");
        choose_menu(app->root(), "Datei", "Einstellungen speichern");
        EXPECT_EQ(app->status_var.text(),
                  "Einstellungen gespeichert. Wallet wurde nicht gespeichert.");
        const std::string text = test::read_text(data_folder() / "settings.json");
        EXPECT_EQ(text.find("4AdUnd"), std::string::npos);
        EXPECT_EQ(text.find("geheim"), std::string::npos);
        const Settings saved = load_settings(data_folder() / "settings.json");
        EXPECT_EQ(saved.electricity_ct_kwh, c.ct_kwh);
        EXPECT_EQ(saved.electricity_price_value, c.price);
        EXPECT_EQ(saved.electricity_price_unit, c.unit);
        EXPECT_EQ(saved.xmrig_path, "/opt/xmrig");
        EXPECT_EQ(saved.miner_paths, (TextMap{{"xmrig", "/opt/xmrig"}}));
        EXPECT_EQ(saved.threads, "4");
        EXPECT_EQ(saved.worker, "rig");
        EXPECT_EQ(saved.coin, "Benutzerdefiniert");
        // The GPU-ranking price is above the 10 USD/kWh limit: the older value stays.
        EXPECT_EQ(saved.whattomine_cost_value, "2000");
        EXPECT_EQ(saved.whattomine_cost_unit, "ct/kWh");
        EXPECT_EQ(saved.whattomine_cost_usd_kwh, "0.25");
        EXPECT_FALSE(saved.gpu_report_wrap);
    }
    // A valid GPU-ranking price also renews the older form.
    type_into(app->root(), "whattomine_cost_entry", "12,5");
    choose_menu(app->root(), "Datei", "Einstellungen speichern");
    EXPECT_EQ(load_settings(data_folder() / "settings.json").whattomine_cost_usd_kwh, "0.125");
}

TEST_F(WindowTest, UnknownStoredCoinFetchesNothing) {
    write_settings(R"({"coin": "Gibtsnicht"})");
    auto app = open();
    EXPECT_EQ(app->status_var.text(), "Unbekanntes Coin-Profil: Gibtsnicht");
    EXPECT_EQ(app->selection.algorithm.text(), "RandomX");
    EXPECT_EQ(app->selection.hashrate.text(), "1000");
    EXPECT_TRUE(data_requests().empty());
}

TEST_F(WindowTest, CatalogCoinWithoutLiveDataAsksForManualValues) {
    write_settings(R"({"coin": "Ergo", "power_watts": "abc"})");
    auto app = open();
    EXPECT_EQ(app->selection.algorithm.text(), "autolykos2");
    EXPECT_EQ(app->root()
                  .findChild<QComboBox*>(QStringLiteral("mining_coin_box"))
                  ->currentText()
                  .toStdString(),
              "Ergo");
    EXPECT_EQ(app->selection.source.text(),
              "ERG aus coins.json: Keine Live-Datenquelle eingerichtet; "
              "Netzwerkwerte manuell eintragen.");
    EXPECT_EQ(app->status_var.text(), "Ergo wurde dynamisch aus coins.json geladen.");
    click(app->root(), "Live-Daten laden");
    EXPECT_EQ(app->selection.source.text(),
              "Keine Live-Datenquelle für ERG; Werte manuell eintragen.");
    EXPECT_EQ(app->status_var.text(),
              "Ergo stammt aus coins.json und verwendet manuelle Netzwerkwerte.");
    EXPECT_TRUE(data_requests().empty());
    EXPECT_EQ(shown_text<QLabel>(app->root(), "hourly_cost").toStdString(),
              "Geschätzte Stromkosten: Eingaben prüfen");
    type_into(entry_labelled(app->root(), "Leistungsaufnahme W"), QStringLiteral("-250"));
    EXPECT_EQ(shown_text<QLabel>(app->root(), "hourly_cost").toStdString(),
              "Geschätzte Stromkosten bei dieser Leistung: -0,1014 € pro Stunde");
}

TEST_F(WindowTest, StaleLiveResultsAreDroppedBySerialAndByCoin) {
    // The first Monero request is answered late with another network hashrate; later ones at
    // once with the recorded one.
    std::atomic<int> explorer_calls = 0;
    std::atomic<bool> late_reply_sent = false;
    server_.set_handler("/xmr/api/networkinfo", [&](const test::RecordedRequest&) {
        std::string body = fixture("xmr_explorer_networkinfo_readme_2017.json");
        if (explorer_calls++ > 0) return reply(200, body);
        body.replace(body.find("66179667"), 8, "99999999");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        late_reply_sent = true;
        return reply(200, body);
    });
    write_settings(R"({"power_watts": "120"})");
    auto app = open();
    // A second press while the first fetch is in flight: only its outcome counts.
    wait_for([&] { return explorer_calls == 1; });
    click(app->root(), "Live-Daten laden");
    wait_for([&] { return app->selection.network_hashrate.text() == "66179667"; });
    wait_for([&] { return late_reply_sent.load(); });
    QTest::qWait(500);  // room for the outdated outcome to arrive
    EXPECT_EQ(app->selection.network_hashrate.text(), "66179667");
    EXPECT_EQ(explorer_calls, 2);

    // Another coin chosen while a fetch fails late: the error is dropped too.
    explorer_calls = 0;
    server_.set_handler("/xmr/api/networkinfo", [&](const test::RecordedRequest&) {
        return reply(503, "", "text/plain", std::chrono::milliseconds(300));
    });
    click(app->root(), "Live-Daten laden");
    app->selection.choose_coin(QStringLiteral("Benutzerdefiniert"));
    // The choice cancels the fetch; whether the request still reached the server or not,
    // nothing of it may arrive.
    QTest::qWait(900);
    EXPECT_EQ(app->selection.source.text(), "Manuelle Daten – keine Online-Abfrage.");
    EXPECT_EQ(app->selection.price.text(), "46.766");
    EXPECT_NE(app->status_var.text(), "Live-Daten konnten nicht geladen werden.");
}

TEST_F(WindowTest, ACurrentLiveFailureIsShownInTheSourceLineAndLogged) {
    server_.set_reply("/xmr/api/networkinfo", reply(200, "<html>Wartung</html>", "text/html"));
    write_settings(R"({"power_watts": "120"})");
    auto app = open();
    wait_for([&] { return app->status_var.text() == "Live-Daten konnten nicht geladen werden."; });
    const std::string error = app->selection.source.text();
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(app->selection.price.text().empty());
    const std::string log = test::read_text(data_folder() / "tarvelo.log");
    EXPECT_TRUE(std::regex_search(
        log, std::regex("(^|\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\| WARNING \\| "
                        "Live-Datenfehler: ")))
        << log;
    EXPECT_NE(log.find("Live-Datenfehler: " + error + "\n"), std::string::npos) << log;
}

TEST_F(WindowTest, CalculationInputErrorsGoToTheStatusBarAndKeepTheReport) {
    write_settings(R"({"coin": "Benutzerdefiniert", "power_watts": "100",
                       "electricity_price_value": "0", "hardware_cost_eur": "0"})");
    auto app = open();
    type_into(entry_labelled(app->root(), "Kurs in €"), QStringLiteral("150"));
    type_into(entry_labelled(app->root(), "Netzwerk-Hashrate H/s"), QStringLiteral("1.5e+9"));
    type_into(entry_labelled(app->root(), "Blockbelohnung"), QStringLiteral("0,6"));
    type_into(entry_labelled(app->root(), "Blockzeit in s"), QStringLiteral("120"));
    type_into(entry_labelled(app->root(), "Zeitraum Tage"), QStringLiteral("1e3"));
    click(app->root(), "Berechnen");
    ASSERT_EQ(app->status_var.text(), "Berechnung abgeschlossen.");
    const QString good = app->calculation_page().result_text().toPlainText();
    const auto lines = lines_of(good);
    EXPECT_EQ(lines[0], "Benutzerdefiniert · Benutzerdefiniert");
    EXPECT_EQ(lines[2], "Hardwareklasse: benutzerdefiniert");
    EXPECT_EQ(lines[11], "Betrachtungszeitraum:             1000 Tage");
    EXPECT_EQ(lines[17], "Coinvergleich:                    inf× so viele Coins wie Direktkauf");
    EXPECT_EQ(lines[lines.size() - 2],
              "Algorithmus, Hashrate und Protokollwerte müssen fachlich zusammenpassen.");

    struct Case {
        TextVar* field;
        const char* text;
        const char* status;
    };
    const Case cases[] = {
        {&app->selection.price, "", "Coin-Kurs ist keine gültige Zahl."},
        {&app->selection.horizon, "30,5", "Zeitraum muss eine ganze Zahl sein."},
        {&app->selection.hashrate, "1.0,5", "Hashrate ist keine gültige Zahl."},
        {&app->selection.hardware_residual, "x", "Hardware-Restwert ist keine gültige Zahl."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const QString before = c.field->get();
        c.field->set(QString::fromUtf8(c.text));
        click(app->root(), "Berechnen");
        EXPECT_EQ(app->status_var.text(), c.status);
        EXPECT_EQ(app->calculation_page().result_text().toPlainText(), good);
        c.field->set(before);
    }
    type_into(entry_labelled(app->root(), "Kurs in €"), QStringLiteral("0"));
    click(app->root(), "Berechnen");
    EXPECT_NE(app->status_var.text(), "Berechnung abgeschlossen.");
    EXPECT_NE(app->status_var.text().find("Coin-Kurs"), std::string::npos);
    EXPECT_EQ(app->calculation_page().result_text().toPlainText(), good);
}

TEST_F(WindowTest, ClosingWhileAMinerRunsAsksFirst) {
    write_settings(R"({"coin": "Benutzerdefiniert", "worker": "vorher"})");
    auto app = open();
    QSignalSpy closed(app.get(), &MiningCostApp::closed);
    app->root().show();
    type_into(app->root(), "worker_entry", "nachher");
    app->miners().runner().start(
        MinerLaunch::without_secrets({"/bin/sleep", "30"}),
        [](MinerRunner::Generation, const std::string&) {}, [](MinerRunner::Generation, int) {});
    ASSERT_TRUE(app->miners().runner().running());

    seams_->answer_next(false);
    app->root().close();  // the window's close button
    ASSERT_EQ(seams_->questions.size(), 1u);
    EXPECT_EQ(seams_->questions[0].title, QStringLiteral("Tarvelo"));
    EXPECT_EQ(seams_->questions[0].message,
              QStringLiteral("Ein Miner oder Benchmark läuft. Prozess beenden und App schließen?"));
    EXPECT_TRUE(app->miners().runner().running());
    EXPECT_TRUE(app->root().isVisible());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(load_settings(data_folder() / "settings.json").worker, "vorher");

    // The miner ends off the GUI thread; the window closes when it has.
    seams_->answer_next(true);
    EXPECT_TRUE(app->close());
    EXPECT_EQ(app->status_var.text(), "Miner wird beendet …");
    wait_for([&] { return closed.count() == 1; });
    EXPECT_FALSE(app->miners().runner().running());
    EXPECT_FALSE(app->root().isVisible());
    EXPECT_EQ(seams_->questions.size(), 2u);
    EXPECT_EQ(load_settings(data_folder() / "settings.json").worker, "nachher");
}

TEST_F(WindowTest, ClosingWithoutAMinerSavesWithoutAsking) {
    write_settings(R"({"coin": "Benutzerdefiniert"})");
    auto app = open();
    type_into(app->root(), "worker_entry", "neu");
    EXPECT_TRUE(app->close());
    EXPECT_TRUE(seams_->questions.empty());
    EXPECT_EQ(load_settings(data_folder() / "settings.json").worker, "neu");
}

TEST_F(WindowTest, VariablesAndControlsFollowEachOther) {
    write_settings(R"({"coin": "Benutzerdefiniert"})");
    auto app = open();
    // Code writes reach the controls; a person's edits reach the variables.
    app->selection.electricity_unit.set(QStringLiteral("Rp./kWh"));
    EXPECT_EQ(control<QComboBox>(app->root(), "electricity_unit_box").currentText(),
              QStringLiteral("Rp./kWh"));
    type_into(app->root(), "electricity_price_entry", "28,4");
    EXPECT_EQ(app->selection.electricity_price.text(), "28,4");
    control<QComboBox>(app->root(), "calculation_coin_box")
        .setCurrentText(QStringLiteral("Bitcoin"));
    EXPECT_EQ(app->selection.coin.text(), "Bitcoin");
    app->selection.coin.set(QStringLiteral("Monero"));
    EXPECT_EQ(control<QComboBox>(app->root(), "calculation_coin_box").currentText(),
              QStringLiteral("Monero"));
    auto* status = app->root().findChild<QLabel*>(QStringLiteral("status_bar"));
    ASSERT_NE(status, nullptr);
    app->status_var.set(QStringLiteral("Test"));
    EXPECT_EQ(status->text(), QStringLiteral("Test"));
}

TEST_F(WindowTest, TheHelpMenuOpensEachInfoWindowOnceAndReportsAMissingText) {
    write_settings(R"({"coin": "Benutzerdefiniert"})");
    // A resource folder with the help text and the logo, but without the privacy text.
    TempFolder resources;
    fs::create_directories(resources.path() / "assets");
    fs::copy_file(resource_root() / "hilfe.txt", resources.path() / "hilfe.txt");
    fs::copy_file(resource_root() / "assets" / "tarvelo-logo.png",
                  resources.path() / "assets" / "tarvelo-logo.png");
    auto app = open([] { return sample_system(1); }, resources.path());
    QMainWindow& root = app->root();
    root.show();
    const auto action = [&](const char* name) {
        auto* found = root.findChild<QAction*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        EXPECT_TRUE(found != nullptr && found->isEnabled()) << name;
        return found;
    };
    const auto windows = [&](const char* name) {
        return root.findChildren<QWidget*>(QString::fromUtf8(name));
    };

    action("help_action")->trigger();
    action("help_action")->trigger();
    ASSERT_EQ(windows("text_resource_window").size(), 1);
    QWidget* help = windows("text_resource_window")[0];
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Tarvelo – Hilfe"));
    EXPECT_EQ(help->findChild<QPlainTextEdit*>()->toPlainText().toStdString(),
              test::read_text(resources.path() / "hilfe.txt"));

    seams_->expect_errors(1);
    action("privacy_action")->trigger();
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].title, QStringLiteral("Datenschutz"));
    EXPECT_EQ(seams_->errors[0].message.toStdString(),
              "Die Datei „datenschutz.txt“ wurde nicht gefunden.");
    EXPECT_EQ(app->status_var.get(), seams_->errors[0].message);
    EXPECT_EQ(windows("text_resource_window").size(), 1);

    action("about_action")->trigger();
    ASSERT_EQ(windows("about_window").size(), 1);
    QWidget* about = windows("about_window")[0];
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("Programm-Info"));
    screenshot(*about, QStringLiteral("about_window"));

    // Closing the main window takes its info windows along.
    EXPECT_TRUE(app->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(windows("text_resource_window").isEmpty());
    EXPECT_TRUE(windows("about_window").isEmpty());
}

TEST_F(WindowTest, ScreenshotsOfTheInfoWindowsWithTheShippedTexts) {
    write_settings(R"({"coin": "Benutzerdefiniert"})");
    auto app = open();
    app->root().show();
    for (const char* name : {"help_action", "privacy_action"}) {
        SCOPED_TRACE(name);
        app->root().findChild<QAction*>(QString::fromUtf8(name))->trigger();
    }
    EXPECT_TRUE(seams_->errors.empty());
    const auto windows = app->root().findChildren<QWidget*>(QStringLiteral("text_resource_window"));
    ASSERT_EQ(windows.size(), 2);
    for (QWidget* window : windows)
        screenshot(*window, window->windowTitle().contains(QStringLiteral("Hilfe"))
                                ? QStringLiteral("help_window")
                                : QStringLiteral("privacy_window"));
}

TEST_F(WindowTest, TheUpdateCheckAtStartAnnouncesANewerVersion) {
    // The reply waits until the system refresh has set its status line, so nothing overwrites
    // the announcement.
    std::atomic<bool> answer = false;
    server_.set_handler("/update.json", [&](const test::RecordedRequest&) {
        for (int i = 0; i < 100 && !answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return reply(200, R"({"version": "99.0", "download_url": "https://example.org/neu"})");
    });
    write_settings(R"({"coin": "Benutzerdefiniert"})");
    auto app = open();
    wait_for([&] { return app->selection.system().has_value(); });
    answer = true;
    wait_for([&] { return app->status_var.text().starts_with("Version 99.0"); });
    EXPECT_TRUE(
        std::regex_match(app->status_var.text(),
                         std::regex("Version 99\\.0 verfügbar; Frist bis \\d{4}-\\d\\d-\\d\\d\\.")))
        << app->status_var.text();
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].params.find("installation_id")->second,
              "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_TRUE(fs::exists(data_folder() / "update-state.json"));
    EXPECT_TRUE(seams_->errors.empty());
    EXPECT_TRUE(seams_->opened_urls.empty());
}

TEST_F(WindowTest, ARequiredUpdateFromTheStoredStateOpensTheDownloadAndCloses) {
    // Known for long: the deadline has passed, and today's check fails.
    fs::create_directories(data_folder());
    home_.write("local/KelbrandSoftware/Tarvelo/update-state.json",
                R"({"last_check_date": "2020-01-01", "newer_version": "99.0",
                    "detected_date": "2020-01-01", "deadline_date": "2020-03-31",
                    "download_url": "https://example.org/neu"})");
    server_.set_reply("/update.json", reply(503, "Wartung", "text/plain"));
    write_settings(R"({"coin": "Benutzerdefiniert", "worker": "vorher"})");
    seams_->expect_errors(1);
    auto app = open();
    QSignalSpy closed(app.get(), &MiningCostApp::closed);
    app->root().show();
    type_into(app->root(), "worker_entry", "nachher");
    wait_for([&] { return closed.count() == 1; });
    ASSERT_EQ(seams_->errors.size(), 1u);
    EXPECT_EQ(seams_->errors[0].title, QStringLiteral("Aktualisierung erforderlich"));
    EXPECT_EQ(seams_->errors[0].message,
              QStringLiteral("Version 99.0 wurde vor mehr als 90 Tagen erkannt. Diese Version "
                             "darf die eigentliche Arbeit nicht fortsetzen.\n\n"
                             "Download: https://example.org/neu"));
    EXPECT_EQ(seams_->opened_urls,
              (std::vector<QString>{QStringLiteral("https://example.org/neu")}));
    EXPECT_FALSE(app->root().isVisible());
    EXPECT_EQ(load_settings(data_folder() / "settings.json").worker, "nachher");

    QMessageBox box(QMessageBox::Critical, seams_->errors[0].title, seams_->errors[0].message,
                    QMessageBox::Ok);
    box.show();
    screenshot(box, QStringLiteral("update_required_box"));
}

TEST_F(WindowTest, TheOddsChartFollowsEveryCalculation) {
    write_settings(R"({"coin": "Benutzerdefiniert", "power_watts": "100",
                       "electricity_price_value": "30", "hardware_cost_eur": "0"})");
    auto app = open();
    EXPECT_TRUE(app->calculation_page().odds_chart().model().empty);
    type_into(entry_labelled(app->root(), "Kurs in €"), QStringLiteral("150"));
    type_into(entry_labelled(app->root(), "Netzwerk-Hashrate H/s"), QStringLiteral("1,5e9"));
    type_into(entry_labelled(app->root(), "Blockbelohnung"), QStringLiteral("0,6"));
    type_into(entry_labelled(app->root(), "Blockzeit in s"), QStringLiteral("120"));

    struct Case {
        const char* hashrate;
        const char* unit;
        const char* horizon;
        double expected_days;  // block time × network / own hashrate
    };
    const Case cases[] = {
        {"1000", "H/s", "365", 120.0 * 1.5e9 / 1000.0 / 86400.0},
        {"2", "MH/s", "30", 120.0 * 1.5e9 / 2e6 / 86400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hashrate);
        type_into(entry_labelled(app->root(), "Hashrate"), QString::fromUtf8(c.hashrate));
        choose(control<QComboBox>(app->root(), "hashrate_unit_box"), c.unit);
        type_into(entry_labelled(app->root(), "Zeitraum Tage"), QString::fromUtf8(c.horizon));
        click(app->root(), "Berechnen");
        ASSERT_EQ(app->status_var.text(), "Berechnung abgeschlossen.");
        const OddsChartModel& model = app->calculation_page().odds_chart().model();
        ASSERT_FALSE(model.empty);
        const double t = c.expected_days;
        const double horizon = std::stod(c.horizon);
        EXPECT_NEAR(model.expected_days, t, t * 1e-12);
        ASSERT_EQ(model.marks.size(), 3u);
        EXPECT_NEAR(model.marks[0].days, t * std::log(2.0), t * 1e-12);
        EXPECT_NEAR(model.marks[1].days, t * std::log(20.0), t * 1e-12);
        EXPECT_EQ(model.marks[2].days, horizon);
        EXPECT_NEAR(model.marks[2].probability, 1.0 - std::exp(-horizon / t), 1e-12);
        EXPECT_GE(model.axis_days, std::max(horizon, t * std::log(20.0)));
    }

    // An input error keeps the report and the chart of the last calculation together.
    const double before = app->calculation_page().odds_chart().model().expected_days;
    type_into(entry_labelled(app->root(), "Zeitraum Tage"), QStringLiteral("dreißig"));
    click(app->root(), "Berechnen");
    EXPECT_EQ(app->status_var.text(), "Zeitraum ist keine gültige Zahl.");
    EXPECT_FALSE(app->calculation_page().odds_chart().model().empty);
    EXPECT_EQ(app->calculation_page().odds_chart().model().expected_days, before);

    // A calculation without a finite waiting time empties the chart.
    type_into(entry_labelled(app->root(), "Zeitraum Tage"), QStringLiteral("30"));
    type_into(entry_labelled(app->root(), "Netzwerk-Hashrate H/s"), QStringLiteral("1e308"));
    type_into(entry_labelled(app->root(), "Hashrate"), QStringLiteral("0,000001"));
    choose(control<QComboBox>(app->root(), "hashrate_unit_box"), "H/s");
    click(app->root(), "Berechnen");
    ASSERT_EQ(app->status_var.text(), "Berechnung abgeschlossen.");
    EXPECT_TRUE(app->calculation_page().odds_chart().model().empty);
    EXPECT_EQ(app->calculation_page().odds_chart().model().empty_text,
              QStringLiteral("Trefferchance: nicht berechenbar"));
}

// Kalkulation answers "how likely am I in profit": the price swing comes from the year of daily
// closes at the price service, once, and the fields are kept in the settings.
TEST_F(WindowTest, TheCalculationShowsTheProbabilityOfProfit) {
    server_.set_reply("/kraken/0/public/OHLC",
                      reply(200, fixture("kraken_ohlc_xmreur_daily.json")));
    write_settings(R"({"power_watts": "65", "electricity_price_value": "30",
                       "hardware_cost_eur": "0", "horizon_days": "365", "drift_pct": "-5"})");
    auto app = open();
    ProfitOddsPanel& odds = app->calculation_page().profit_odds();
    QSignalSpy shown(&odds, &ProfitOddsPanel::odds_shown);
    ASSERT_TRUE(shown.wait(20000));
    const ProfitOddsChartModel& chart = odds.chart().model();
    EXPECT_FALSE(chart.empty);
    EXPECT_EQ(chart.horizon_days, 365);
    EXPECT_TRUE(chart.solo_label.startsWith(QStringLiteral("Solo: ")))
        << chart.solo_label.toStdString();
    EXPECT_TRUE(odds.source_text().startsWith(QStringLiteral("Schwankung ")))
        << odds.source_text().toStdString();
    EXPECT_TRUE(odds.source_text().contains(QStringLiteral("Tagesschlusskursen von Kraken")));
    int history = 0;
    for (const auto& r : server_.requests())
        if (r.path == "/kraken/0/public/OHLC") {
            ++history;
            EXPECT_EQ(r.params.find("pair")->second, "XMREUR");  // only the pair leaves
        }
    EXPECT_EQ(history, 1);

    app->root().show();
    show_page(app->root(), "Kalkulation");
    control<QScrollArea>(app->root(), "Kalkulation_scroll").ensureWidgetVisible(&odds);
    screenshot(app->root(), QStringLiteral("calculation_profit_odds"));

    type_into(odds.pool_fee_entry(), QStringLiteral("2,5"));
    choose_menu(app->root(), "Datei", "Einstellungen speichern");
    const Settings saved = load_settings(data_folder() / "settings.json");
    EXPECT_EQ(saved.volatility_pct, "");  // the estimate counts, nothing typed
    EXPECT_EQ(saved.drift_pct, "-5");
    EXPECT_EQ(saved.pool_fee_pct, "2,5");
}

TEST_F(WindowTest, APageControlShowsItsTooltipAfterTheDelay) {
    write_settings(R"({"coin": "Benutzerdefiniert"})");
    auto app = open();
    app->root().show();
    app->tabs().setCurrentIndex(1);
    QPushButton* calculate = nullptr;
    for (auto* b : app->tabs().widget(1)->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Berechnen")) calculate = b;
    ASSERT_NE(calculate, nullptr);
    const QString text =
        QStringLiteral("Berechnet Mining-Kosten, Break-even, Kursfaktoren und den Direktkauf.");
    EXPECT_EQ(calculate->toolTip(), text);  // for screen readers; the own window draws it
    const auto tip = [&]() -> QLabel* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* label = qobject_cast<QLabel*>(w);
            if (label && label->isVisible() && label->windowFlags().testFlag(Qt::ToolTip) &&
                label->text() == text)
                return label;
        }
        return nullptr;
    };

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(calculate, &enter);
    EXPECT_EQ(tip(), nullptr);  // not before the delay
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip() != nullptr; }, 10000));
    screenshot(*tip(), QStringLiteral("tooltip_calculate"));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(calculate, &leave);
    EXPECT_EQ(tip(), nullptr);
}

}  // namespace
}  // namespace tarvelo::gui
