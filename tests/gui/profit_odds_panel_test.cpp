/*
 * These tests drive ProfitOddsPanel in two ways: against a loopback HTTP server that replays
 * recorded Kraken OHLC replies, or against stub fetch callables. Each test builds a panel with
 * german_number formatting and a VolatilityFetch. It sets a coin, calls show_calculation with a
 * Rig's snapshot and inputs, and waits on QSignalSpy counters for volatility_finished and
 * odds_shown. Expected probabilities are recomputed through calculate_profit_odds and compared
 * exactly with the chart and grid models. The fixture's server_ and context_ are shared by
 * loopback_fetch and library_estimate, so the library's own requests show up in server_.requests()
 * unless they are cleared first.
 */
#include "gui/widgets/profit_odds_panel.h"

#include "common/errors.h"
#include "gui/widgets/profit_odds_grid.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "windows_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tarvelo::gui {
namespace {

using test::german_number;
using test::gui_app;
using test::LoopbackServer;

// Upper bound in milliseconds for every qWaitFor here, so a missing signal fails the test instead
// of hanging it.
constexpr int WAIT_MS = 10000;
// The "/kraken" prefix matches the base URL given to the "kraken" service in the fixture
// constructor, so both the panel's and the library's OHLC requests arrive at this path.
const char* const OHLC_PATH = "/kraken/0/public/OHLC";

// Loads a recorded reply body by fixture name, to be served verbatim by the loopback server.
std::string fixture(std::string_view name) { return test::read_text(test::fixture_path(name)); }

// Pairs the two arguments that show_calculation takes, so each scenario is one value.
struct Rig {
    NetworkSnapshot snapshot;
    MiningInputs inputs;
};

// Builds a scenario from plain numbers; the snapshot uses positional aggregate initialization, so
// the argument order must follow NetworkSnapshot's member order.
Rig rig(double hashrate_hs, double network_hs, double block_time_s, double reward, double price,
        double watts, double eur_per_kwh, double hardware_eur) {
    Rig r;
    r.snapshot = {"Monero", "RandomX", price, network_hs, reward, block_time_s, "", ""};
    r.inputs.miner_hashrate_hs = hashrate_hs;
    r.inputs.power_watts = watts;
    r.inputs.electricity_eur_per_kwh = eur_per_kwh;
    r.inputs.hardware_cost_eur = hardware_eur;
    // Every rig starts at 365 days; the tests compare probability_at(..., 365) with the horizon
    // probability and change horizon_days on copies when they need another length.
    r.inputs.horizon_days = 365;
    return r;
}

// A strong Monero rig on cheap electricity; one ASIC against the Bitcoin network, which pays only
// in the rare year it finds a block; a small Monero rig whose steady pool income beats waiting
// for whole blocks.
const Rig MONERO = rig(6.0e4, 5.0e9, 120.0, 0.6, 150.0, 150.0, 0.15, 0.0);
const Rig BITCOIN = rig(1.0e14, 7.0e20, 600.0, 3.125, 90000.0, 3250.0, 0.30, 1000.0);
const Rig POOL_DOMINANT = rig(1.4e4, 5.0e9, 120.0, 0.6, 150.0, 40.0, 0.10, 0.0);

// Recomputes through the library the odds the panel should display, so tests can use EXPECT_EQ
// instead of tolerances; volatility, drift and fee are fractions, e.g. 0.685 for "68,5".
ProfitOdds expected_odds(const Rig& r, double volatility, double drift = 0.0,
                         double fee = DEFAULT_POOL_FEE) {
    return calculate_profit_odds(profit_odds_inputs(r.snapshot, r.inputs, volatility, drift, fee));
}

// A fetch that must not happen.
VolatilityEstimate no_fetch(const std::string& coin, std::stop_token) {
    // ADD_FAILURE records the failure without leaving the function; the throw then makes the panel
    // see an ordinary fetch error.
    ADD_FAILURE() << "unexpected volatility request for " << coin;
    throw NetworkDataError("Unerwartete Anfrage.");
}

// Spy counts are cumulative from the spy's creation, so later waits on the same spy pass 2, 3 and
// so on; returns false after WAIT_MS, which callers turn into an assertion failure.
bool wait_for(QSignalSpy& spy, int count = 1) {
    return QTest::qWaitFor([&] { return spy.count() >= count; }, WAIT_MS);
}

// Clears the entry and sends real key events, so the widget's keyboard editing handlers run,
// unlike the set() calls on the field objects used elsewhere.
void type_into(QLineEdit& entry, const QString& text) {
    entry.selectAll();
    entry.del();
    QTest::keyClicks(&entry, text);
}

// The panel against a loopback Kraken serving recorded daily candles.
class ProfitOddsPanelTest : public ::testing::Test {
  protected:
    // gui_app runs before any widget exists; the service map routes "kraken" to the loopback
    // server, and candles are the default reply until a test calls serve_error.
    ProfitOddsPanelTest() {
        gui_app();
        context_.services = ServiceAddresses(
            std::map<std::string, std::string>{{"kraken", server_.base_url() + "/kraken"}});
        serve_candles();
    }

    void serve_candles() {
        server_.set_reply(
            OHLC_PATH, {200, fixture("kraken_ohlc_xmreur_daily.json"), "application/json", {}, {}});
    }
    // The error body is served with status 200, so the failure has to come from the reply's
    // content, not from the HTTP status.
    void serve_error() {
        server_.set_reply(
            OHLC_PATH,
            {200, fixture("kraken_ticker_error_unknown_pair.json"), "application/json", {}, {}});
    }

    // The init-capture copies context_, and the stop token is passed through so the panel can
    // cancel a running fetch.
    VolatilityFetch loopback_fetch() const {
        return [context = context_](const std::string& coin, std::stop_token stop) {
            return fetch_volatility(context, coin, stop, 5.0);
        };
    }

    // What the library itself reads from the service right now.
    VolatilityEstimate library_estimate() const { return fetch_volatility(context_, "xmr"); }
    // Returns the user-facing text of the library's own failure, which the panel is expected to
    // append to its source text; if nothing throws, the test fails and an empty string comes back.
    QString library_error() const {
        try {
            fetch_volatility(context_, "xmr");
        } catch (const std::exception& e) {
            return QString::fromStdString(user_message(e));
        }
        ADD_FAILURE() << "the service did not fail";
        return {};
    }

    LoopbackServer server_;
    AppContext context_;
};

TEST_F(ProfitOddsPanelTest, MoneroLoadsItsSwingOnceAndShowsChartAndGrid) {
    // Reads the estimate directly first, then clears the request log so that only the panel's own
    // request is counted at the check below.
    const VolatilityEstimate estimate = library_estimate();
    server_.clear_requests();

    ProfitOddsPanel panel(german_number, loopback_fetch());
    panel.resize(700, 760);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The panel must fit the 700-pixel width it was resized to.
    EXPECT_LE(panel.minimumSizeHint().width(), 700);
    QSignalSpy loaded(&panel, &ProfitOddsPanel::volatility_finished);
    QSignalSpy shown(&panel, &ProfitOddsPanel::odds_shown);

    panel.set_coin("xmr");
    // Nothing is asked before a calculation needs the swing; then the calculation waits for it.
    EXPECT_EQ(panel.source_text(),
              QStringLiteral("Die Kursschwankung wird mit der Berechnung aus den "
                             "Tagesschlusskursen des letzten Jahres geladen."));
    // set_coin alone does not fetch; the first request waits for show_calculation.
    EXPECT_TRUE(server_.requests().empty());
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    // While the swing is still being fetched, the chart stays empty and its text explains the
    // wait.
    EXPECT_EQ(panel.chart().model().empty_text,
              QStringLiteral("Die Kursschwankung wird geladen; danach erscheint die "
                             "Gewinnchance."));
    ASSERT_TRUE(wait_for(loaded));
    ASSERT_TRUE(wait_for(shown));

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, OHLC_PATH);
    // The loaded swing is the estimate as a percentage formatted by german_number, followed by the
    // library's own description of the source.
    EXPECT_EQ(panel.source_text(), QStringLiteral("Schwankung ") +
                                       german_number(estimate.volatility * 100, 0) +
                                       QStringLiteral(" % p. a., ") +
                                       QString::fromStdString(volatility_source_text(estimate)));
    EXPECT_TRUE(panel.source_text().contains(QStringLiteral("Tagesschlusskursen von Kraken")));
    EXPECT_EQ(panel.volatility_entry().placeholderText(),
              german_number(estimate.volatility * 100, 0) + QStringLiteral(" geschätzt"));
    // A loaded estimate only appears as the placeholder; the field itself stays empty, which marks
    // the value as not typed.
    EXPECT_EQ(panel.volatility().get(), QString());

    const ProfitOdds odds = expected_odds(MONERO, estimate.volatility);
    const ProfitOddsChartModel& chart = panel.chart().model();
    ASSERT_FALSE(chart.empty);
    EXPECT_EQ(chart.horizon_days, 365);
    EXPECT_EQ(panel.chart().probability_at(MiningMode::solo, 365),
              odds.solo.probability_profit_at_horizon);
    // The pool curve is indexed from day one, so day 100 reads curve[99].
    EXPECT_EQ(panel.chart().probability_at(MiningMode::pool, 100), odds.pool.curve[99]);
    const ProfitOddsGridModel& grid = panel.grid().model();
    ASSERT_FALSE(grid.empty);
    // The grid's centre cell holds the solo horizon probability for the user's own inputs.
    EXPECT_EQ(grid.cells[5][5].probability, odds.solo.probability_profit_at_horizon);
    EXPECT_EQ(grid.y_tick_labels[10], QStringLiteral("0,30"));  // twice the user's 0,15 €/kWh
    test::save_screenshot(panel, QStringLiteral("profit_odds_panel_monero"));

    // The same coin again asks nothing; another coin without a price history asks nothing either.
    panel.set_coin("xmr");
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    // The second odds_shown, from the repeated calculation with the cached swing.
    ASSERT_TRUE(wait_for(shown, 2));
    panel.set_coin("zzz");
    // Without a price history, the load button is disabled and the text asks for a typed swing.
    EXPECT_FALSE(panel.load_button().isEnabled());
    EXPECT_EQ(panel.source_text(),
              QStringLiteral("Für diesen Coin gibt es keinen Kursverlauf; bitte die "
                             "Kursschwankung eintragen."));
    // Back to Monero: its estimate is still known.
    panel.set_coin("xmr");
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    EXPECT_TRUE(panel.source_text().startsWith(QStringLiteral("Schwankung ")));
    ASSERT_TRUE(wait_for(shown, 3));
    // Gives any stray fetch time to reach the server before the request count is checked.
    QTest::qWait(50);
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ProfitOddsPanelTest, TypedFieldsAreReadAsGermanNumbersOrRefusedInGerman) {
    ProfitOddsPanel panel(german_number, &no_fetch);
    panel.set_coin("");  // a coin of one's own
    EXPECT_FALSE(panel.load_button().isEnabled());
    EXPECT_EQ(panel.source_text(),
              QStringLiteral("Für eigene Coins gibt es keinen Kursverlauf; bitte die "
                             "Kursschwankung eintragen."));
    // Own coin with nothing typed: nothing is fetched, no_fetch is never called, and the chart
    // explains why it is empty.
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    EXPECT_EQ(panel.chart().model().empty_text,
              QStringLiteral("Ohne Kursschwankung lässt sich die Gewinnchance nicht berechnen; "
                             "bitte eine Kursschwankung in % pro Jahr eintragen."));

    // An empty error means the case must compute with sigma, mu and f as the expected fractions.
    struct Case {
        const char* volatility;
        const char* drift;
        const char* fee;
        const char* error;  // empty: computed
        double sigma, mu, f;
    };
    // Worked parses: " 1.234,5 " is trimmed and read with a dot thousands separator and a comma
    // decimal as 1234.5 %, i.e. 12.345; "2.5" with no comma gives 0.025. A fee of "100" is
    // accepted but "100,5" is refused; a negative drift passes, but a negative swing does not.
    const Case cases[] = {
        {"68,5", "-10", "0,5", "", 0.685, -0.1, 0.005},
        {" 1.234,5 ", "0", "1", "", 12.345, 0.0, 0.01},
        {"40", "2.5", "100", "", 0.4, 0.025, 1.0},
        {"abc", "0", "1", "Kursschwankung ist keine gültige Zahl.", 0, 0, 0},
        {"-5", "0", "1", "Die Kursschwankung muss 0 % oder mehr betragen.", 0, 0, 0},
        {"40", "viel", "1", "Kurstrend ist keine gültige Zahl.", 0, 0, 0},
        {"40", "0", "", "Pool-Gebühr ist keine gültige Zahl.", 0, 0, 0},
        {"40", "0", "100,5", "Die Poolgebühr muss zwischen 0 und 100 % liegen.", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volatility + std::string(" / ") + c.drift + " / " + c.fee);
        type_into(panel.volatility_entry(), QString::fromUtf8(c.volatility));
        panel.drift().set(QString::fromUtf8(c.drift));
        panel.pool_fee().set(QString::fromUtf8(c.fee));
        // A fresh spy per case, so wait_for counts only this case's signal.
        QSignalSpy shown(&panel, &ProfitOddsPanel::odds_shown);
        panel.show_calculation(MONERO.snapshot, MONERO.inputs);
        // Invalid input is checked without waiting, so the refusal reaches both the chart and the
        // grid synchronously.
        if (*c.error != '\0') {
            EXPECT_TRUE(panel.chart().model().empty);
            EXPECT_EQ(panel.chart().model().empty_text, QString::fromUtf8(c.error));
            EXPECT_EQ(panel.grid().model().empty_text, QString::fromUtf8(c.error));
            continue;
        }
        ASSERT_TRUE(wait_for(shown));
        const ProfitOdds odds = expected_odds(MONERO, c.sigma, c.mu, c.f);
        EXPECT_EQ(panel.chart().probability_at(MiningMode::solo, 365),
                  odds.solo.probability_profit_at_horizon);
        EXPECT_EQ(panel.chart().probability_at(MiningMode::pool, 365),
                  odds.pool.probability_profit_at_horizon);
        EXPECT_TRUE(panel.source_text().endsWith(QStringLiteral(" % p. a., eigene Angabe")));
    }
    // Return in a changed field shows the odds with its value at once.
    QSignalSpy shown(&panel, &ProfitOddsPanel::odds_shown);
    // The swing is still "40" and the drift "0" from the last valid case, so Return with fee "2"
    // must match 0.4, 0 and 0.02.
    type_into(panel.pool_fee_entry(), QStringLiteral("2"));
    QTest::keyClick(&panel.pool_fee_entry(), Qt::Key_Return);
    ASSERT_TRUE(wait_for(shown));
    EXPECT_EQ(panel.chart().probability_at(MiningMode::pool, 365),
              expected_odds(MONERO, 0.4, 0.0, 0.02).pool.probability_profit_at_horizon);

    // Typing alone, without show_calculation, updates the source text with the refusal.
    type_into(panel.volatility_entry(), QStringLiteral("abc"));
    EXPECT_EQ(panel.source_text(),
              QStringLiteral("Die eigene Kursschwankung ist keine gültige Zahl."));

    // A horizon the model does not take, with valid fields.
    panel.drift().set(QStringLiteral("0"));
    panel.pool_fee().set(QStringLiteral("1"));
    type_into(panel.volatility_entry(), QStringLiteral("40"));
    EXPECT_EQ(panel.source_text(), QStringLiteral("Schwankung 40 % p. a., eigene Angabe"));
    Rig long_run = MONERO;
    // 4000 days is beyond the 3650-day limit named in the expected message, while every field is
    // valid.
    long_run.inputs.horizon_days = 4000;
    panel.show_calculation(long_run.snapshot, long_run.inputs);
    EXPECT_EQ(panel.chart().model().empty_text,
              QStringLiteral("Die Gewinnchance wird für Betrachtungszeiträume bis zu 3650 Tagen "
                             "berechnet."));
}

TEST_F(ProfitOddsPanelTest, TypedSwingStaysUntilTheButtonLoadsTheEstimate) {
    const VolatilityEstimate estimate = library_estimate();
    ProfitOddsPanel panel(german_number, loopback_fetch());
    QSignalSpy loaded(&panel, &ProfitOddsPanel::volatility_finished);
    QSignalSpy shown(&panel, &ProfitOddsPanel::odds_shown);
    // The swing is typed before the coin is set, so the first calculation never needs a fetch.
    panel.volatility().set(QStringLiteral("50"));
    panel.set_coin("xmr");
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    ASSERT_TRUE(wait_for(shown));
    // A typed swing asks the service nothing.
    QTest::qWait(50);
    EXPECT_EQ(loaded.count(), 0);
    // The single request is library_estimate's, made before the panel existed; the fixture does
    // not clear it here.
    EXPECT_EQ(server_.requests().size(), 1u);  // the library's own
    EXPECT_EQ(panel.volatility().get(), QStringLiteral("50"));
    EXPECT_EQ(panel.source_text(), QStringLiteral("Schwankung 50 % p. a., eigene Angabe"));
    EXPECT_EQ(panel.chart().probability_at(MiningMode::solo, 365),
              expected_odds(MONERO, 0.5).solo.probability_profit_at_horizon);
    // The comparison takes the typed swing for this coin only.
    using Known = std::map<std::string, double, std::less<>>;
    // The typed 50 % is recorded as the fraction 0.5 under the current coin.
    EXPECT_EQ(panel.known_volatilities(), (Known{{"xmr", 0.5}}));
    panel.drift().set(QStringLiteral("-2,5"));
    EXPECT_EQ(panel.drift_fraction(), -0.025);
    panel.drift().set(QStringLiteral("0"));

    // Loading through the button replaces the typed value: the field is emptied and the estimate
    // takes over.
    QTest::mouseClick(&panel.load_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for(loaded));
    ASSERT_TRUE(wait_for(shown, 2));
    EXPECT_EQ(panel.volatility().get(), QString());
    EXPECT_EQ(panel.volatility_entry().text(), QString());
    EXPECT_TRUE(panel.source_text().startsWith(QStringLiteral("Schwankung ") +
                                               german_number(estimate.volatility * 100, 0)));
    EXPECT_EQ(panel.chart().probability_at(MiningMode::solo, 365),
              expected_odds(MONERO, estimate.volatility).solo.probability_profit_at_horizon);
    EXPECT_EQ(server_.requests().size(), 2u);  // the library's own and the button's
    EXPECT_EQ(panel.known_volatilities(), (Known{{"xmr", estimate.volatility}}));
    // For an own coin, a typed swing is not added to known_volatilities, and an unparsable drift
    // yields nullopt.
    panel.set_coin("");
    panel.volatility().set(QStringLiteral("30"));
    panel.drift().set(QStringLiteral("viel"));
    EXPECT_EQ(panel.known_volatilities(), (Known{{"xmr", estimate.volatility}}));
    EXPECT_EQ(panel.drift_fraction(), std::nullopt);
}

TEST_F(ProfitOddsPanelTest, AFailedFetchKeepsTheTypedOrLastValueAndSaysSo) {
    // The error is served before library_error, so reason is exactly the message the panel should
    // append.
    serve_error();
    const QString reason = library_error();
    ProfitOddsPanel panel(german_number, loopback_fetch());
    QSignalSpy loaded(&panel, &ProfitOddsPanel::volatility_finished);
    QSignalSpy shown(&panel, &ProfitOddsPanel::odds_shown);

    // Nothing typed, nothing known: the chart says what is missing.
    panel.set_coin("xmr");
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    // The automatic fetch fails, yet volatility_finished is still emitted.
    ASSERT_TRUE(wait_for(loaded));
    EXPECT_EQ(panel.source_text(),
              QStringLiteral("Die Kursschwankung konnte nicht geladen werden; bitte eine eigene "
                             "Kursschwankung eintragen. ") +
                  reason);
    EXPECT_TRUE(panel.chart().model().empty);
    EXPECT_TRUE(panel.chart().model().empty_text.startsWith(
        QStringLiteral("Ohne Kursschwankung lässt sich die Gewinnchance nicht berechnen")));

    // The typed value counts at once, failure or not.
    type_into(panel.volatility_entry(), QStringLiteral("45,5"));
    EXPECT_EQ(panel.source_text(),
              QStringLiteral("Die Kursschwankung konnte nicht geladen werden; es gilt die eigene "
                             "Angabe von 45,5 % p. a. ") +
                  reason);
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    ASSERT_TRUE(wait_for(shown));
    EXPECT_EQ(panel.chart().probability_at(MiningMode::solo, 365),
              expected_odds(MONERO, 0.455).solo.probability_profit_at_horizon);
    EXPECT_EQ(panel.volatility().get(), QStringLiteral("45,5"));

    // The button fails too: the typed value stays.
    QTest::mouseClick(&panel.load_button(), Qt::LeftButton);
    // A failed button load leaves the typed value in the field and the chart drawn.
    ASSERT_TRUE(wait_for(loaded, 2));
    EXPECT_EQ(panel.volatility().get(), QStringLiteral("45,5"));
    EXPECT_FALSE(panel.chart().model().empty);

    // Loaded once, then failing: the last estimate stays in use.
    serve_candles();
    // Reads what the next button load will receive, for comparison once the load succeeds.
    const VolatilityEstimate estimate = library_estimate();
    QTest::mouseClick(&panel.load_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for(loaded, 3));
    ASSERT_TRUE(wait_for(shown, 2));
    // A failure after a successful load keeps the previous estimate, and the text switches to the
    // "neu geladen" wording.
    serve_error();
    QTest::mouseClick(&panel.load_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for(loaded, 4));
    EXPECT_EQ(
        panel.source_text(),
        QStringLiteral("Die Kursschwankung konnte nicht neu geladen werden; es gilt weiter ") +
            german_number(estimate.volatility * 100, 0) + QStringLiteral(" % p. a., ") +
            QString::fromStdString(volatility_source_text(estimate)) + QStringLiteral(". ") +
            reason);
    // The third odds_shown is the recalculation with the kept estimate.
    ASSERT_TRUE(wait_for(shown, 3));
    EXPECT_EQ(panel.chart().probability_at(MiningMode::solo, 365),
              expected_odds(MONERO, estimate.volatility).solo.probability_profit_at_horizon);
    test::save_screenshot(panel, QStringLiteral("profit_odds_panel_fetch_failed"));
}

// A fetch that holds each coin until its stop token fires, except Monero.
struct HeldFetch {
    // Shared so the count survives copying the lambda into the panel, and atomic so the test can
    // read it while fetches may run on other threads.
    std::shared_ptr<std::atomic<int>> stopped = std::make_shared<std::atomic<int>>(0);

    VolatilityFetch fetch() const {
        return [stopped = stopped](const std::string& coin, std::stop_token stop) {
            // Monero answers at once with a fixed swing of 0.7, shown as 70 %; every other coin
            // polls its stop token every 2 ms, counts the stop and throws CancelledError.
            if (coin == "xmr") return VolatilityEstimate{0.7, 365, "Kraken", 20800};
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++*stopped;
            throw CancelledError();
        };
    }
};

TEST_F(ProfitOddsPanelTest, TheLatestRequestWinsAndNothingArrivesAfterClosing) {
    HeldFetch held;
    ProfitOddsPanel panel(german_number, held.fetch());
    QSignalSpy loaded(&panel, &ProfitOddsPanel::volatility_finished);
    QSignalSpy shown(&panel, &ProfitOddsPanel::odds_shown);

    panel.set_coin("btc");
    panel.show_calculation(BITCOIN.snapshot, BITCOIN.inputs);
    EXPECT_EQ(panel.source_text(),
              QStringLiteral("Die Kursschwankung wird aus den Tagesschlusskursen des letzten "
                             "Jahres geladen …"));
    // Switching coins must stop the held Bitcoin fetch; the cancelled request emits no
    // volatility_finished, so the count stays at one.
    panel.set_coin("xmr");
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    ASSERT_TRUE(wait_for(loaded));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *held.stopped == 1; }, WAIT_MS));
    EXPECT_TRUE(panel.source_text().startsWith(QStringLiteral("Schwankung 70 % p. a., ")));
    ASSERT_TRUE(wait_for(shown));
    // Gives any late signal from the cancelled fetch time to arrive before counting.
    QTest::qWait(100);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(panel.chart().model().horizon_days, 365);
    EXPECT_EQ(panel.chart().probability_at(MiningMode::solo, 365),
              expected_odds(MONERO, 0.7).solo.probability_profit_at_horizon);

    // Two calculations at once: only the later one is drawn.
    shown.clear();
    Rig shorter = MONERO;
    shorter.inputs.horizon_days = 200;
    // Two calculations back to back: only the later one, with 200 days, may be drawn, and shown
    // must count one.
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    panel.show_calculation(shorter.snapshot, shorter.inputs);
    ASSERT_TRUE(wait_for(shown));
    QTest::qWait(100);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(panel.chart().model().horizon_days, 200);
    EXPECT_EQ(panel.grid().model().cells[5][5].probability,
              expected_odds(shorter, 0.7).solo.probability_profit_at_horizon);
    // A calculation replaced by an error stays replaced.
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    panel.pool_fee().set(QStringLiteral("x"));
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    QTest::qWait(100);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(panel.chart().model().empty_text,
              QStringLiteral("Pool-Gebühr ist keine gültige Zahl."));

    // Closing stops a held fetch and a running calculation; neither reports afterwards.
    panel.pool_fee().set(QStringLiteral("1"));
    // Litecoin is held by HeldFetch, so this fetch stays running until close_jobs stops it.
    panel.set_coin("ltc");
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);  // asks for the swing, held
    panel.volatility().set(QStringLiteral("60"));
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);  // computes with the typed one
    panel.close_jobs();
    // Checked right after close_jobs without waiting, so close_jobs must have ended the held fetch
    // by the time it returns.
    EXPECT_EQ(*held.stopped, 2);
    // After closing, even a new calculation reports nothing.
    panel.show_calculation(MONERO.snapshot, MONERO.inputs);
    QTest::qWait(100);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(shown.count(), 1);
}

// The panel at the Kalkulation's width for three kinds of result, for a look.
TEST_F(ProfitOddsPanelTest, ScreenshotsOfThreeCases) {
    const struct {
        const char* name;
        const Rig* rig;
        const char* volatility;
    } cases[] = {{"bitcoin", &BITCOIN, "50"}, {"pool", &POOL_DOMINANT, "30"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh panel per case; the typed swing means no fetch, so no_fetch guards against any
        // request.
        ProfitOddsPanel panel(german_number, &no_fetch);
        panel.resize(700, 760);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy shown(&panel, &ProfitOddsPanel::odds_shown);
        panel.volatility().set(QString::fromUtf8(c.volatility));
        panel.show_calculation(c.rig->snapshot, c.rig->inputs);
        ASSERT_TRUE(wait_for(shown));
        EXPECT_FALSE(panel.chart().model().empty);
        EXPECT_FALSE(panel.grid().model().empty);
        test::save_screenshot(panel,
                              QStringLiteral("profit_odds_panel_") + QString::fromUtf8(c.name));
    }
}

}  // namespace
}  // namespace tarvelo::gui
