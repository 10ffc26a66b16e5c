#include "core/coin_profiles.h"
#include "gui/app/mining_cost_app.h"
#include "gui/app/run_gui.h"
#include "gui/pages/comparison_page.h"
#include "net/app_context.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "window_fixture.h"
#include "windows_test_support.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarvelo::gui {
namespace {

namespace fs = std::filesystem;
using namespace Qt::StringLiterals;
using test::CannedReply;
using test::ScopedEnv;
using test::TempFolder;

std::string fixture(const char* name) { return test::read_text(test::fixture_path(name)); }

CannedReply reply(int status, std::string body, std::chrono::milliseconds delay = {}) {
    CannedReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "application/json";
    r.delay = delay;
    return r;
}

SystemInfo small_system() {
    SystemInfo info;
    info.computer_name = "PRUEFSTAND";
    info.operating_system = "Debian GNU/Linux 12";
    info.cpu_name = "Test CPU";
    info.physical_cores = 4;
    info.logical_cores = 8;
    info.suggested_power_watts = 100;
    return info;
}

// A window whose Monero services answer with recorded replies; every other coin's service is
// missing, so its fetch fails with its own message.
class ComparisonPageTest : public test::WindowFixture {
  protected:
    // Manual values on the calculation page: no live refresh at start, every coin is fetched.
    void write_custom_coin_settings() {
        const fs::path folder = home_.path() / "local" / "KelbrandSoftware" / "Tarvelo";
        fs::create_directories(folder);
        std::ofstream(folder / "settings.json")
            << R"({"coin": "Benutzerdefiniert", "power_watts": "120", "horizon_days": "365"})";
    }

    // The unanswered paths fail with 404.
    std::unique_ptr<MiningCostApp> open() {
        return open_window([] { return small_system(); });
    }
};

TEST_F(ComparisonPageTest, OnlyTheLatestRequestFillsTheTableWithThePagesOwnValues) {
    auto app = open();
    // Monero's start fetch fills the calculation page's network fields.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !app->selection.network_hashrate.text().empty(); }, 10000));
    // The page's own value differs from the recorded one, so its use shows in the row.
    // Typed on the calculation page, as a person does.
    QWidget& root = app->root();
    test::type_into(test::entry_labelled(root, "Netzwerk-Hashrate H/s"), u"50000000"_s);
    test::type_into(test::entry_labelled(root, "Leistungsaufnahme W"), u"120"_s);
    test::type_into(root, "electricity_price_entry", "30");
    test::type_into(test::entry_labelled(root, "Hardwarekosten €"), u"0"_s);
    test::type_into(test::entry_labelled(root, "Restwert Hardware €"), u"0"_s);
    test::type_into(test::entry_labelled(root, "Zeitraum Tage"), u"365"_s);
    // A slow Bitcoin service keeps the first request busy while the second one starts.
    server_.set_reply("/btc/stats", reply(500, "{}", std::chrono::milliseconds(3000)));

    ComparisonPage& page = app->comparison_page();
    QSignalSpy finished(&page, &ComparisonPage::finished);
    server_.clear_requests();
    page.refresh_button().click();
    page.refresh_button().click();
    EXPECT_EQ(test::shown_text<QLabel>(app->root(), "comparison_summary").toStdString(),
              "Verfügbare Live-Netzwerkdaten werden geladen …");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 20000));
    QTest::qWait(200);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(seams_->errors.empty());
    // Every coin with a live service was asked, Monero not: the page's own values stand in for
    // it. The first comparison ended before or soon after its first requests.
    std::map<std::string, int> asked;
    for (const auto& request : server_.requests()) ++asked[request.path];
    const std::vector<std::string> live_services{
        "/blockchair/dogecoin/stats", "/blockchair/litecoin/stats", "/btc/q/hashrate",
        "/two_miners/etc/api/stats", "/two_miners/rvn/api/stats"};
    std::vector<std::string> asked_paths;
    for (const auto& [path, count] : asked) {
        asked_paths.push_back(path);
        EXPECT_GE(count, 1) << path;
        EXPECT_LE(count, 2) << path;
    }
    EXPECT_EQ(asked_paths, live_services);

    const auto& rows = page.table().rows();
    ASSERT_EQ(rows.size(), 11u);
    for (const auto& row : rows) {
        if (row.key == "xmr") {
            ASSERT_TRUE(row.network_hashrate_hs.has_value());
            EXPECT_EQ(*row.network_hashrate_hs, 50000000.0);
            EXPECT_EQ(row.input_basis, std::string(miner_comparison::SELECTED_BASIS));
            EXPECT_TRUE(row.result.has_value());
        } else if (profile_by_key(row.key).live_data_supported) {
            // Each failing coin carries its own message.
            EXPECT_FALSE(row.result.has_value()) << row.key;
            EXPECT_FALSE(row.data_status.empty()) << row.key;
        }
    }
    EXPECT_EQ(test::shown_text<QLabel>(app->root(), "comparison_summary").toStdString(),
              "1 von 11 Profilen berechnet · 10 ohne ausreichende Netzwerkdaten · Zeitraum 365 "
              "Tage");
    // The selected coin's row is the current one.
    EXPECT_EQ(rows[static_cast<std::size_t>(
                       page.table().model().inserted_at(page.table().table().currentIndex().row()))]
                  .key,
              "xmr");

    app->tabs().setCurrentIndex(2);
    app->root().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->root()));
    page.table().optimize_visible_columns();
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(TARVELO_SCREENSHOT_DIR));
    EXPECT_TRUE(app->root().grab().save(
        QStringLiteral(TARVELO_SCREENSHOT_DIR "/comparison_page_loaded.png")));
}

TEST_F(ComparisonPageTest, ANewComparisonEndsTheFirstOnesFetchesBeforeTheirReplies) {
    write_custom_coin_settings();
    auto app = open();
    // While `holding`, every request waits for `released` (or the end of the test); later
    // requests are answered at once.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = true;
    bool released = false;
    int held = 0;
    const auto hold_then = [&](test::CannedReply answer) {
        return [&, answer](const test::RecordedRequest&) {
            std::unique_lock lock(mutex);
            if (holding) {
                ++held;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
            }
            return answer;
        };
    };
    server_.set_handler(
        "/xmr/api/networkinfo",
        hold_then(reply(200, fixture("xmr_explorer_networkinfo_readme_2017.json"))));
    server_.set_handler("/kraken/0/public/Ticker",
                        hold_then(reply(200, fixture("kraken_ticker_xmreur_xmrusd_2017.json"))));
    for (const char* path :
         {"/btc/q/hashrate", "/blockchair/litecoin/stats", "/blockchair/dogecoin/stats",
          "/two_miners/rvn/api/stats", "/two_miners/etc/api/stats"})
        server_.set_handler(path, hold_then(reply(404, "{}")));
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    };

    ComparisonPage& page = app->comparison_page();
    QSignalSpy finished(&page, &ComparisonPage::finished);
    QSignalSpy superseded(&page, &ComparisonPage::superseded_ended);
    page.refresh_button().click();
    {
        // The pool of three is busy with held requests.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held == 3; }));
        holding = false;
    }
    page.refresh_button().click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return finished.count() == 1 && superseded.count() == 1; }, 20000));
    {
        // The first request ended while its three replies were still held back.
        std::lock_guard lock(mutex);
        EXPECT_FALSE(released);
        EXPECT_EQ(held, 3);
    }
    release();
    QTest::qWait(300);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(superseded.count(), 1);
    EXPECT_TRUE(superseded.at(0).at(0).toBool());  // ended by the stop, not by a time limit
    EXPECT_TRUE(seams_->errors.empty());
    // Only the second request's outcome is shown: Monero from the replies given at once.
    const auto& rows = page.table().rows();
    const auto monero = std::find_if(
        rows.begin(), rows.end(), [](const MinerComparisonRow& row) { return row.key == "xmr"; });
    ASSERT_NE(monero, rows.end());
    EXPECT_TRUE(monero->result.has_value());
}

// The optional probability of profit uses the swing the calculation knows: the selected coin's
// typed one here; a coin without a known swing gets none and says why.
TEST_F(ComparisonPageTest, TheProbabilityOfProfitUsesTheSwingOfTheCalculation) {
    write_settings(R"({"coin": "Monero", "power_watts": "65", "electricity_price_value": "30",
                       "hardware_cost_eur": "0", "horizon_days": "365", "volatility_pct": "60"})");
    auto app = open();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !app->selection.network_hashrate.text().empty(); }, 10000));
    ComparisonPage& page = app->comparison_page();
    QSignalSpy finished(&page, &ComparisonPage::finished);
    page.refresh_button().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 20000));
    bool monero = false;
    for (const auto& row : page.table().rows()) {
        if (row.key == "xmr") {
            monero = true;
            ASSERT_TRUE(row.profit_probability.has_value()) << row.profit_odds_note;
            EXPECT_GT(*row.profit_probability, 0.0);
            EXPECT_LT(*row.profit_probability, 1.0);
            EXPECT_NE(row.profit_odds_note.find("60 %"), std::string::npos) << row.profit_odds_note;
        } else {
            EXPECT_FALSE(row.profit_probability.has_value()) << row.key;
        }
    }
    EXPECT_TRUE(monero);
}

TEST_F(ComparisonPageTest, InvalidInputsGiveAnErrorBoxAndNoRequest) {
    auto app = open();
    // The start's live-data fetch is done before the count begins.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !app->selection.network_hashrate.text().empty(); }, 10000));
    QTest::qWait(100);
    server_.clear_requests();
    test::type_into(test::entry_labelled(app->root(), "Leistungsaufnahme W"), u"zwoelf"_s);
    seams_->expect_errors(1);
    app->comparison_page().refresh_button().click();
    ASSERT_EQ(seams_->errors.size(), 1U);
    EXPECT_EQ(seams_->errors[0].title, QStringLiteral("Miner-Vergleich"));
    EXPECT_EQ(seams_->errors[0].message,
              QStringLiteral("Leistungsaufnahme ist keine gültige Zahl."));
    QTest::qWait(300);
    EXPECT_TRUE(server_.requests().empty()) << server_.requests().front().path;
}

}  // namespace
}  // namespace tarvelo::gui
