// The chance of profit on the command line, run in-process with manual network values (no
// service is asked); the live volatility is tested against a loopback server in data_sources.
#include "app/cli.h"
#include "net/app_context.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace tarvelo {
namespace {

using test::ProgramOutput;

class ProfitOddsCliTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { load_coin_profiles(); }

    ProfitOddsCliTest() { context_.data_folder = home_.path() / "data"; }

    ProgramOutput run(std::vector<std::string> args, const std::vector<std::string>& extra = {}) {
        args.insert(args.end(), extra.begin(), extra.end());
        std::ostringstream out, err;
        ProgramOutput result;
        result.exit_code = run_command_line(context_, args, out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    test::TempFolder home_;
    test::ScopedEnv config_{"XDG_CONFIG_HOME", (home_.path() / "config").c_str()};
    AppContext context_;
};

// 0.12 blocks of 90 EUR a day against 0.63258 EUR of electricity a day and 1000 EUR of hardware.
const std::vector<std::string> kRig = {
    "--calculate", "--coin",       "custom", "--hashrate",         "500000", "--power-w",
    "65",          "--price-eur",  "150",    "--network-hashrate", "3e9",    "--block-reward",
    "0.6",         "--block-time", "120",    "--hardware-cost",    "1000"};

// Without price swings every figure follows from the Poisson distribution by hand: day 98 is the
// first with P(more than (0.63258·t + 1000)/90 blocks) above one half (0.5107; day 97: 0.4967);
// the pool's 10.692 EUR a day after its fee pass the costs after 99.4 days.
TEST_F(ProfitOddsCliTest, SectionFollowsTheTwelveLines) {
    const auto r = run(kRig, {"--profit-odds", "--volatility-pct", "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto section = r.out.substr(r.out.find("\n\n") + 1);
    EXPECT_EQ(section,
              "\n"
              "Gewinnchance (Modellrechnung, keine Prognose)\n"
              "Schwankung 0 % p. a., eigene Angabe (--volatility-pct)\n"
              "Trend 0 % p. a., Poolgebühr 1 %\n"
              "Solo: im Plus nach 365 Tagen mit über 99.9 % Wahrscheinlichkeit\n"
              "Solo: mit mehr als 50 % Wahrscheinlichkeit im Plus ab Tag 98\n"
              "Solo: Ergebnis nach 365 Tagen (5 % / 50 % / 95 %): 1739.11 / 2729.11 / 3719.11 "
              "EUR\n"
              "Pool: im Plus nach 365 Tagen mit 100 % Wahrscheinlichkeit\n"
              "Pool: mit mehr als 50 % Wahrscheinlichkeit im Plus ab Tag 100\n"
              "Pool: Ergebnis nach 365 Tagen (5 % / 50 % / 95 %): 2671.69 / 2671.69 / 2671.69 "
              "EUR\n"
              "Pool nur zum Vergleich: dieselbe Hardware, Auszahlung je Anteil abzüglich der "
              "Poolgebühr; Tarvelo bereitet weiterhin nur Solo-Mining vor.\n"
              "Modellannahmen: Blöcke werden zufällig gefunden (Poisson), der Kurs folgt einem "
              "Zufallspfad mit der angegebenen Schwankung und dem Trend, außer Strom, Hardware "
              "und im Pool der Poolgebühr fallen keine Kosten an; keine Anlageberatung.\n");

    // A small rig: three blocks needed, never more likely than not.
    auto small = kRig;
    small[4] = "5000";
    small.resize(small.size() - 2);
    const auto s = run(small, {"--profit-odds", "--volatility-pct", "0"});
    EXPECT_THAT(s.out, ::testing::HasSubstr(
                           "Solo: im Plus nach 365 Tagen mit 1.0 % Wahrscheinlichkeit\n"
                           "Solo: mit mehr als 50 % Wahrscheinlichkeit im Plus nicht innerhalb "
                           "von 10 Jahren\n"
                           "Solo: Ergebnis nach 365 Tagen (5 % / 50 % / 95 %): -230.89 / -230.89 "
                           "/ -50.89 EUR\n"
                           "Pool: im Plus nach 365 Tagen mit 0 % Wahrscheinlichkeit\n"));
}

TEST_F(ProfitOddsCliTest, OutputsWithoutTheOptionStayByteForByte) {
    const std::vector<std::string> odds = {"--profit-odds",   "--volatility-pct", "70",
                                           "--drift-pct=-10", "--pool-fee-pct",   "2"};
    const auto text = run(kRig), text_with = run(kRig, odds);
    ASSERT_EQ(text_with.exit_code, 0) << text_with.err;
    EXPECT_EQ(text_with.out.substr(0, text.out.size()), text.out);
    EXPECT_EQ(text_with.out.substr(text.out.size(), 47),
              "\nGewinnchance (Modellrechnung, keine Prognose)\n");

    const auto json = run(kRig, {"--json"});
    const auto json_odds = run(kRig, {"--json", "--profit-odds", "--volatility-pct", "70",
                                      "--drift-pct=-10", "--pool-fee-pct", "2"});
    ASSERT_EQ(json_odds.exit_code, 0) << json_odds.err;
    const std::string member = ",\n  \"profit_odds\": {\n";
    const auto at = json_odds.out.find(member);
    ASSERT_NE(at, std::string::npos) << json_odds.out;
    EXPECT_EQ(json_odds.out.substr(0, at) + "\n}\n", json.out);
    EXPECT_TRUE(json_odds.out.ends_with("\n  }\n}\n"));
}

TEST_F(ProfitOddsCliTest, JsonMemberCarriesTheCurvePerDay) {
    const auto r = run(kRig, {"--json", "--profit-odds", "--volatility-pct", "0", "--days", "120"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = nlohmann::ordered_json::parse(r.out);
    const auto& odds = doc.at("profit_odds");
    std::vector<std::string> keys;
    for (const auto& [key, value] : odds.items()) keys.push_back(key);
    EXPECT_THAT(keys, ::testing::ElementsAre("volatility_pct", "volatility_source", "drift_pct",
                                             "pool_fee_pct", "solo", "pool"));
    EXPECT_EQ(odds.at("volatility_pct"), 0.0);
    EXPECT_EQ(odds.at("volatility_source"), "eigene Angabe (--volatility-pct)");
    EXPECT_EQ(odds.at("drift_pct"), 0.0);
    EXPECT_EQ(odds.at("pool_fee_pct"), 1.0);
    for (const char* mode : {"solo", "pool"}) {
        SCOPED_TRACE(mode);
        keys.clear();
        for (const auto& [key, value] : odds.at(mode).items()) keys.push_back(key);
        EXPECT_THAT(keys,
                    ::testing::ElementsAre("probability_profit_at_horizon", "break_even_day",
                                           "net_eur_p05", "net_eur_p50", "net_eur_p95", "curve"));
        const auto& curve = odds.at(mode).at("curve");
        ASSERT_EQ(curve.size(), 120u);
        EXPECT_EQ(curve.front().at("day"), 1);
        EXPECT_EQ(curve.back().at("day"), 120);
        EXPECT_EQ(curve.back().at("probability"),
                  odds.at(mode).at("probability_profit_at_horizon"));
    }
    const auto& solo = odds.at("solo");
    EXPECT_EQ(solo.at("break_even_day"), 98);
    EXPECT_NEAR(solo.at("curve")[96].at("probability").get<double>(), 0.4966768458248849, 1e-12);
    EXPECT_NEAR(solo.at("curve")[97].at("probability").get<double>(), 0.5106986714748842, 1e-12);
    EXPECT_EQ(odds.at("pool").at("break_even_day"), 100);
    EXPECT_EQ(odds.at("pool").at("curve")[98].at("probability"), 0.0);
    EXPECT_EQ(odds.at("pool").at("curve")[99].at("probability"), 1.0);

    auto small = kRig;
    small[4] = "5000";
    const auto never = nlohmann::json::parse(
        run(small, {"--json", "--profit-odds", "--volatility-pct", "50"}).out);
    EXPECT_TRUE(never["profit_odds"]["solo"]["break_even_day"].is_null());
}

TEST_F(ProfitOddsCliTest, CoinsWithoutPriceHistoryNeedATypedVolatility) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--profit-odds"},
         "Fehler: --profit-odds benötigt für custom --volatility-pct, weil es für eigene Coins "
         "keinen Kursverlauf gibt.\n"},
        {{"--profit-odds", "--volatility-pct", "-5"},
         "Fehler: Die Kursschwankung muss 0 % oder mehr betragen.\n"},
        {{"--profit-odds", "--volatility-pct", "60", "--pool-fee-pct", "150"},
         "Fehler: Die Poolgebühr muss zwischen 0 und 100 % liegen.\n"},
    };
    for (const auto& c : cases) {
        const auto r = run(kRig, c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error);
    }
    const std::vector<std::string> ergo = {
        "--calculate", "--coin",         "erg", "--hashrate",   "100", "--hashrate-unit",
        "mh",          "--power-w",      "200", "--price-eur",  "1.2", "--network-hashrate",
        "2e13",        "--block-reward", "3",   "--block-time", "120", "--profit-odds"};
    const auto r = run(ergo);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err,
              "Fehler: --profit-odds benötigt für Ergo --volatility-pct, weil es für diesen Coin "
              "keinen Kursverlauf gibt.\n");
    EXPECT_EQ(run(ergo, {"--volatility-pct", "80"}).exit_code, 0);
    // Without --profit-odds the other options change nothing.
    EXPECT_EQ(run(kRig, {"--volatility-pct", "-5", "--pool-fee-pct", "150"}).out, run(kRig).out);
}

TEST_F(ProfitOddsCliTest, HelpNamesTheNewOptions) {
    const auto r = run({"--help"});
    for (const char* option :
         {"--profit-odds", "--volatility-pct", "--drift-pct", "--pool-fee-pct"})
        EXPECT_THAT(r.out, ::testing::HasSubstr(option));
}

}  // namespace
}  // namespace tarvelo
