#include "gui/pages/gpu_page.h"
#include "common/errors.h"
#include "gui/app/mining_cost_app.h"
#include "gui/app/run_gui.h"
#include "gui/support/qt_text.h"
#include "net/app_context.h"
#include "state/settings_store.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "window_fixture.h"
#include "windows_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace tarvelo::gui {
namespace {

namespace fs = std::filesystem;
using namespace ::tarvelo::test;  // the window controls a person uses
using test::CannedReply;
using test::ScopedEnv;
using test::TempFolder;

QString q(const char* text) { return QString::fromUtf8(text); }

// The page's two lines, as the person reads them.
QString q_summary(MiningCostApp& app) {
    return shown_text<QLabel>(app.root(), "whattomine_summary");
}
std::string summary(MiningCostApp& app) { return q_summary(app).toStdString(); }
std::string source(MiningCostApp& app) {
    return shown_text<QLabel>(app.root(), "whattomine_source").toStdString();
}

// Hardware with distinctive details, none of which may ever reach a service.
SystemInfo workstation() {
    SystemInfo info;
    info.computer_name = "WERKBANK-QX";
    info.operating_system = "Debian GNU/Linux 12";
    info.cpu_name = "AMD Ryzen 9 5950X 16-Core Processor";
    info.physical_cores = 16;
    info.logical_cores = 32;
    info.memory_bytes = 68719476736ULL;
    info.gpus.push_back({"NVIDIA GeForce RTX 3070", 8589934592ULL, "31.0.15.3623"});
    info.gpus.push_back({"AMD Radeon RX 6600", std::nullopt, "23.11.1"});
    info.suggested_power_watts = 310;
    info.estimate_note = "Schätzung aus CPU-Kernen und Grafikadaptern.";
    return info;
}

std::string ranking_page() {
    return test::read_text(test::fixture_path("whattomine_gpus_rows.html"));
}

// The recorded page padded with a comment to exactly `size` bytes.
std::string ranking_page_of_size(std::size_t size) {
    std::string page = ranking_page();
    const std::string open = "<!--", close = "-->";
    page += open + std::string(size - page.size() - open.size() - close.size(), 'x') + close;
    return page;
}

CannedReply html(std::string body, int status = 200) {
    CannedReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "text/html; charset=utf-8";
    return r;
}

// A window whose every service is the loopback server; the ranking page answers with the
// recorded ranking unless a test says otherwise.
class GpuPageTest : public test::WindowFixture {
  protected:
    GpuPageTest() {
        server_.set_reply("/wtm/gpus", html(ranking_page()));
        service_overrides_["whattomine"] = server_.base_url() + "/wtm";
        // Manual coin values: no live data is fetched at start.
        fs::create_directories(data_folder());
        std::ofstream(data_folder() / "settings.json") << R"({"coin": "Benutzerdefiniert"})";
    }

    std::unique_ptr<MiningCostApp> open() {
        auto app = open_window([] { return workstation(); });
        QSignalSpy shown(&app->system_page(), &SystemPage::shown);
        EXPECT_TRUE(shown.wait(10000));
        return app;
    }

    // Clicks "WhatToMine-Daten laden" and waits for the outcome; true when it loaded.
    static bool load(MiningCostApp& app) {
        GpuPage& page = app.gpu_page();
        QSignalSpy loaded(&page, &GpuPage::loaded);
        QSignalSpy failed(&page, &GpuPage::load_failed);
        page.load_button().click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.count() + failed.count() > 0; }, 20000));
        return loaded.count() == 1;
    }

    std::vector<test::RecordedRequest> ranking_requests() const {
        std::vector<test::RecordedRequest> out;
        for (auto& r : server_.requests())
            if (r.path == "/wtm/gpus") out.push_back(r);
        return out;
    }
};

// Background of the view's row at a display position.
QBrush row_background(const GpuReportTable& view, int row) {
    return view.model().index(row, 0).data(Qt::BackgroundRole).value<QBrush>();
}

TEST_F(GpuPageTest, LoadShowsTheRankingWithTheLocalGpuMarked) {
    auto app = open();
    GpuPage& page = app->gpu_page();
    // The system page's adapters are the choices; the first one is in the field.
    QStringList choices;
    for (int i = 0; i < page.gpu_box().count(); ++i) choices << page.gpu_box().itemText(i);
    EXPECT_EQ(choices, (QStringList{q("NVIDIA GeForce RTX 3070"), q("AMD Radeon RX 6600")}));
    EXPECT_EQ(page.gpu_box().currentText(), q("NVIDIA GeForce RTX 3070"));
    EXPECT_EQ(app->gpu_page().cost_entry().text().toStdString(), "10");
    EXPECT_EQ(summary(*app),
              "Noch keine externen GPU-Daten geladen. Der lokale GPU-Name wird nicht an WhatToMine "
              "übertragen.");

    page.load_button().click();
    EXPECT_EQ(app->status_var.text(), "WhatToMine-GPU-Daten werden geladen …");
    EXPECT_EQ(source(*app),
              "WhatToMine wird mit Strompreis und öffentlichen Filterparametern abgefragt.");
    QSignalSpy loaded(&page, &GpuPage::loaded);
    ASSERT_TRUE(loaded.wait(20000));

    EXPECT_TRUE(std::regex_match(
        source(*app),
        std::regex("WhatToMine GPU-Rangliste; Stand \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"
                   "[+-]\\d\\d:\\d\\d; 4 Einträge\\.")))
        << source(*app);
    EXPECT_EQ(summary(*app),
              "4 GPUs · 10 ct/kWh (= 0.1 USD/kWh) · Effizienz-Rangliste von WhatToMine · lokaler "
              "Treffer: NVIDIA GeForce RTX 3070 (100%)");
    EXPECT_EQ(app->status_var.text(),
              "GPU-Tabellenbericht aktualisiert. Der lokale GPU-Name blieb auf diesem Rechner.");
    const GpuReportTable& view = page.table();
    ASSERT_EQ(view.model().rowCount(), 4);
    const int current = view.table().currentIndex().row();
    EXPECT_EQ(view.model().index(current, 1).data().toString(), q("NVIDIA GeForce RTX 3070"));
    EXPECT_EQ(row_background(view, current), QBrush(QColor("#dff3df")));
    EXPECT_TRUE(view.details().toPlainText().startsWith(
        q("NVIDIA GeForce RTX 3070 · Oct 29th, 2020 · Lokaler Modelltreffer: 100%")));

    // One request with the price and the fixed filters, and the browser gets the same address.
    const auto requests = ranking_requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].query,
              "cost=0.1&cost_currency=USD&sort=efficiency_desc&nvidia=true&amd=true&filter=all");
    page.open_button().click();
    ASSERT_EQ(seams_->opened_urls.size(), 1U);
    EXPECT_EQ(seams_->opened_urls[0].toStdString(),
              server_.base_url() + "/wtm/gpus?" + requests[0].query);
    EXPECT_EQ(app->status_var.text(), "WhatToMine wurde im Standardbrowser geöffnet.");
    EXPECT_TRUE(seams_->errors.empty());

    // The local GPU far down the ranking is still the selected row.
    type_into(*app->gpu_page().gpu_box().lineEdit(), q("Upper Case"));
    page.rematch_button().click();
    EXPECT_EQ(view.model().index(view.table().currentIndex().row(), 1).data().toString(),
              q("Upper Case"));
}

// As a person sees it: a ranking of well-formed rows, the local GPU matched and selected.
TEST_F(GpuPageTest, LoadedPageAsAPersonSeesIt) {
    server_.set_reply(
        "/wtm/gpus",
        html(test::read_text(test::fixture_path("whattomine_gpus_ranking_sample.html"))));
    auto app = open();
    GpuPage& page = app->gpu_page();
    app->tabs().setCurrentIndex(3);
    app->root().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->root()));
    QSignalSpy loaded(&page, &GpuPage::loaded);
    page.load_button().click();
    ASSERT_TRUE(loaded.wait(20000));
    QApplication::processEvents();
    const GpuReportTable& view = page.table();
    ASSERT_EQ(view.model().rowCount(), 8);
    const int current = view.table().currentIndex().row();
    EXPECT_EQ(view.model().index(current, 1).data().toString(), q("NVIDIA GeForce RTX 3070"));
    EXPECT_EQ(view.model().index(current, 3).data().toString(), q("Autolykos"));
    const QString folder = q(TARVELO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(app->root().grab().save(folder + q("/gpu_page_loaded.png")));
}

TEST_F(GpuPageTest, NoHardwareDetailEverLeavesTheMachine) {
    auto app = open();
    GpuPage& page = app->gpu_page();
    server_.clear_requests();
    ASSERT_TRUE(load(*app));
    for (const char* name : {"AMD Radeon RX 6600", "Meine RTX 3070 Ti Gaming OC"}) {
        type_into(*app->gpu_page().gpu_box().lineEdit(), q(name));
        page.rematch_button().click();
        page.gpu_box().lineEdit()->setFocus();
        QTest::keyClick(page.gpu_box().lineEdit(), Qt::Key_Return);
    }
    type_into(*app->gpu_page().gpu_box().lineEdit(), q("NVIDIA GeForce RTX 3070"));
    ASSERT_TRUE(load(*app));

    // Every word of three or more characters of what the system page knows, and the typed names.
    const SystemInfo info = workstation();
    std::vector<std::string> details{info.computer_name, info.cpu_name,
                                     std::to_string(info.memory_bytes),
                                     "Meine RTX 3070 Ti Gaming OC"};
    for (const GpuInfo& gpu : info.gpus) {
        details.push_back(gpu.name);
        details.push_back(gpu.driver_version);
        if (gpu.adapter_ram_bytes) details.push_back(std::to_string(*gpu.adapter_ram_bytes));
    }
    std::set<std::string> words;
    for (const std::string& detail : details) {
        std::istringstream in(detail);
        for (std::string word; in >> word;)
            if (word.size() >= 3)
                words.insert(QString::fromStdString(word).toLower().toStdString());
    }
    ASSERT_TRUE(words.count("nvidia") && words.count("geforce") && words.count("3070") &&
                words.count("31.0.15.3623") && words.count("radeon"));

    // The two loads; matching asks nobody.
    const auto rankings = ranking_requests();
    ASSERT_EQ(rankings.size(), 2U);
    // The fixed filters name the vendors; they are the same for everybody and are the only
    // place those words may appear.
    const std::string fixed_filters =
        "&cost_currency=USD&sort=efficiency_desc&nvidia=true&amd=true&filter=all";
    for (const auto& request : rankings) {
        EXPECT_TRUE(request.body.empty());
        EXPECT_EQ(request.query, "cost=0.1" + fixed_filters);
    }
    // Whatever else reached a service meanwhile is held to the same rule.
    const std::string host = "127.0.0.1:" + std::to_string(server_.port());
    for (const auto& request : server_.requests()) {
        std::string query = request.query;
        if (request.path == "/wtm/gpus" && query.ends_with(fixed_filters))
            query.resize(query.size() - fixed_filters.size());
        std::string sent = request.path + "\n" + query + "\n" + request.body + "\n";
        for (const auto& [name, value] : request.headers) {
            const QString header = QString::fromStdString(name);
            // The port is random and may contain any digits; the host must be exactly ours.
            if (header.compare(q("Host"), Qt::CaseInsensitive) == 0) {
                EXPECT_EQ(value, host);
                continue;
            }
            // The server's own notes about the connection, not sent by the program.
            if (header.startsWith(q("LOCAL_")) || header.startsWith(q("REMOTE_"))) continue;
            sent += name + ": " + value + "\n";
        }
        const std::string lower = QString::fromStdString(sent).toLower().toStdString();
        for (const std::string& word : words)
            EXPECT_EQ(lower.find(word), std::string::npos) << "'" << word << "' sent in:\n" << sent;
    }
}

TEST_F(GpuPageTest, RematchAfterAFailedLoadShowsTheEarlierRankingWithItsPrice) {
    auto app = open();
    GpuPage& page = app->gpu_page();
    ASSERT_TRUE(load(*app));

    server_.set_handler("/wtm/gpus", [](const test::RecordedRequest&) { return html("", 503); });
    type_into(app->gpu_page().cost_entry(), q("20"));
    ASSERT_FALSE(load(*app));
    const std::string message = "WhatToMine antwortete mit HTTP-Status 503.";
    EXPECT_EQ(source(*app), message);
    EXPECT_EQ(summary(*app), "Die Rangliste konnte nicht geladen werden.");
    EXPECT_EQ(app->status_var.text(), "WhatToMine-Daten konnten nicht geladen werden.");
    EXPECT_EQ(page.table().model().rowCount(), 0);
    EXPECT_EQ(page.table().details().toPlainText().toStdString(),
              message +
                  "\n\nDie Originalseite kann mit der Schaltfläche „Originalseite öffnen“ "
                  "weiterhin direkt aufgerufen werden.");
    EXPECT_TRUE(seams_->errors.empty());  // in place, no box
    const std::string log = test::read_text(data_folder() / "tarvelo.log");
    const std::regex warning(
        "\\| WARNING \\| WhatToMine-Datenfehler: WhatToMine antwortete mit "
        "HTTP-Status 503\\.");
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), warning),
                            std::sregex_iterator()),
              1)
        << log;

    page.rematch_button().click();
    EXPECT_EQ(page.table().model().rowCount(), 4);
    EXPECT_EQ(summary(*app).rfind("4 GPUs · 10 ct/kWh (= 0.1 USD/kWh) · ", 0), 0U) << summary(*app);
}

TEST_F(GpuPageTest, SummaryNamesTheLocalMatchOrItsAbsence) {
    auto app = open();
    GpuPage& page = app->gpu_page();
    // Before any ranking: the prompt, and no status change.
    app->status_var.set(std::string("unverändert"));
    page.rematch_button().click();
    EXPECT_EQ(summary(*app), "Noch keine externen GPU-Daten geladen.");
    EXPECT_EQ(page.table().details().toPlainText(),
              q("Noch keine WhatToMine-Daten geladen. Bitte zuerst „WhatToMine-Daten laden“ "
                "wählen."));
    EXPECT_EQ(app->status_var.text(), "unverändert");

    ASSERT_TRUE(load(*app));
    struct Case {
        const char* typed;
        const char* summary_end;
        bool marked;
    };
    const Case cases[] = {
        {"  Intel Arc A770 ", " · kein sicherer Treffer für „Intel Arc A770“", false},
        {"", " · kein lokaler GPU-Name gewählt", false},
        {"AMD Radeon RX 6800 XT", " · lokaler Treffer: AMD Radeon RX 6800 XT (100%)", true},
        // Word score 2/3 against "NVIDIA GeForce RTX 3070", ratio 30/32 after normalising.
        {"GeForce RTX 3060", " · lokaler Treffer: NVIDIA GeForce RTX 3070 (94%)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type_into(*app->gpu_page().gpu_box().lineEdit(), q(c.typed));
        page.rematch_button().click();
        const QString summary = q_summary(*app);
        EXPECT_TRUE(summary.endsWith(q(c.summary_end))) << summary.toStdString();
        const auto& view = page.table();
        int green = 0;
        for (int r = 0; r < view.model().rowCount(); ++r)
            if (row_background(view, r) == QBrush(QColor("#dff3df"))) ++green;
        EXPECT_EQ(green, c.marked ? 1 : 0);
        if (!c.marked) {
            EXPECT_EQ(view.table().currentIndex().row(), 0);
        }
    }
}

TEST_F(GpuPageTest, RankingsUpToTheSizeLimitLoadAndLargerOnesAreRefused) {
    auto app = open();
    GpuPage& page = app->gpu_page();
    server_.set_reply("/wtm/gpus", html(ranking_page_of_size(5000000)));
    ASSERT_TRUE(load(*app));
    EXPECT_EQ(page.table().model().rowCount(), 4);

    server_.set_reply("/wtm/gpus", html(ranking_page_of_size(5000001)));
    ASSERT_FALSE(load(*app));
    const std::string message = "Die WhatToMine-Antwort ist unerwartet groß und wurde verworfen.";
    EXPECT_EQ(source(*app), message);
    EXPECT_TRUE(page.table().details().toPlainText().startsWith(qstring(message)));
    // The earlier ranking is kept for the next rendering.
    ASSERT_TRUE(page.snapshot().has_value());
    EXPECT_EQ(page.snapshot()->entries.size(), 4U);
}

TEST_F(GpuPageTest, PriceIsConvertedAndRangeChecked) {
    auto app = open();
    GpuPage& page = app->gpu_page();
    struct Case {
        const char* value;
        const char* unit;
        const char* sent_cost;  // empty: refused with `message`
        const char* message;
    };
    const Case cases[] = {
        {"1000", "ct/kWh", "10", ""},
        {"0,25", "USD/kWh", "0.25", ""},
        {"250", "$/MWh", "0.25", ""},
        {"0", "ct/kWh", "0", ""},
        {"1000,01", "ct/kWh", "",
         "Der WhatToMine-Strompreis muss zwischen 0 und 10 USD/kWh liegen."},
        {"10,5", "USD/kWh", "", "Der WhatToMine-Strompreis muss zwischen 0 und 10 USD/kWh liegen."},
        {"zehn", "ct/kWh", "", "WhatToMine-Strompreis ist keine gültige Zahl."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + c.unit);
        type_into(app->gpu_page().cost_entry(), q(c.value));
        type_into(*app->gpu_page().unit_box().lineEdit(), q(c.unit));
        server_.clear_requests();
        seams_->errors.clear();
        seams_->opened_urls.clear();
        const auto serial = page.request_serial();
        if (*c.sent_cost == '\0') seams_->expect_errors(2);
        if (*c.sent_cost != '\0') {
            ASSERT_TRUE(load(*app));
            ASSERT_EQ(ranking_requests().size(), 1U);
            EXPECT_EQ(ranking_requests()[0].params.find("cost")->second, c.sent_cost);
            EXPECT_TRUE(summary(*app).find(std::string(c.value) + " " + c.unit +
                                           " (= " + c.sent_cost + " USD/kWh)") != std::string::npos)
                << summary(*app);
            continue;
        }
        page.load_button().click();
        page.open_button().click();
        EXPECT_EQ(page.request_serial(), serial);
        EXPECT_TRUE(seams_->opened_urls.empty());
        ASSERT_EQ(seams_->errors.size(), 2U);
        for (const auto& [title, text] : seams_->errors) {
            EXPECT_EQ(title, q("WhatToMine"));
            EXPECT_EQ(text, q(c.message));
        }
        QTest::qWait(50);
        EXPECT_TRUE(ranking_requests().empty());
    }
    // A negative price is refused by the price reader with its own message.
    type_into(app->gpu_page().cost_entry(), q("-1"));
    type_into(*app->gpu_page().unit_box().lineEdit(), q("ct/kWh"));
    EXPECT_THROW(page.whattomine_cost(), InvalidValueError);
}

TEST_F(GpuPageTest, ThousandCentsSurviveARestart) {
    {
        auto app = open();
        type_into(app->gpu_page().cost_entry(), q("1000"));
        type_into(*app->gpu_page().unit_box().lineEdit(), q("ct/kWh"));
        choose_menu(app->root(), "Datei", "Einstellungen speichern");
    }
    auto app = open();
    EXPECT_EQ(app->gpu_page().cost_entry().text().toStdString(), "1000");
    EXPECT_EQ(app->gpu_page().unit_box().currentText().toStdString(), "ct/kWh");
    EXPECT_DOUBLE_EQ(app->gpu_page().whattomine_cost(), 10.0);
}

TEST_F(GpuPageTest, ViewMenuSharesTheColumnTogglesAndKeepsTheModelColumn) {
    auto app = open();
    GpuPage& page = app->gpu_page();
    QStringList submenus;
    QMenu* view = nullptr;
    for (QAction* top : app->root().menuBar()->actions())
        if (top->text() == q("Ansicht")) view = top->menu();
    ASSERT_NE(view, nullptr);
    for (QAction* action : view->actions())
        if (action->menu() != nullptr) submenus << action->text();
    EXPECT_EQ(submenus, (QStringList{q("Miner-Vergleich"), q("GPU-Bericht")}));

    QStringList entries;
    for (QAction* action : page.view_menu().actions())
        entries << (action->isSeparator() ? q("—") : action->text());
    EXPECT_EQ(entries, (QStringList{q("Rang"), q("GPU-Modell"), q("Einführung"), q("Algorithmus"),
                                    q("Hashrate"), q("Leistung W"), q("Effizienz"),
                                    q("Umsatz 24 h"), q("Gewinn 24 h"), q("—"),
                                    q("Details umbrechen"), q("Breiten optimieren")}));

    ASSERT_TRUE(load(*app));
    // Every column off through the window's submenu: "GPU-Modell" stays, in both menus.
    for (int i = 0; i < 9; ++i) {
        QAction* action = page.view_menu().actions()[i];
        if (action->isChecked()) action->trigger();
    }
    EXPECT_EQ(page.table().visible_columns(), (std::vector<std::string>{"name"}));
    EXPECT_TRUE(page.view_menu().actions()[1]->isChecked());
    EXPECT_TRUE(page.table().column_menu().actions()[1]->isChecked());
    EXPECT_FALSE(page.table().column_menu().actions()[0]->isChecked());
    EXPECT_EQ(page.table().model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              q("GPU-Modell"));

    // The wrap entry and the view's check box are one toggle.
    page.view_menu().actions()[10]->trigger();
    EXPECT_FALSE(page.table().wrap_details());

    // The window's load entry starts a load.
    const std::size_t before = ranking_requests().size();
    QSignalSpy loaded(&page, &GpuPage::loaded);
    choose_menu(app->root(), "Ansicht", "WhatToMine-GPU-Daten laden");
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(ranking_requests().size(), before + 1);

    choose_menu(app->root(), "Datei", "Einstellungen speichern");
    const Settings saved = load_settings(data_folder() / "settings.json");
    EXPECT_EQ(saved.gpu_report_columns, (std::vector<std::string>{"name"}));
    EXPECT_FALSE(saved.gpu_report_wrap);
}

}  // namespace
}  // namespace tarvelo::gui
