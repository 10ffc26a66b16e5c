#include "support/loopback_server.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvelo {
namespace {

using test::LoopbackServer;
using test::TempFolder;

// The built program against a loopback server standing in for the Monero explorer and Kraken.
class LiveCalculationCli : public ::testing::Test {
  protected:
    LiveCalculationCli() {
        const auto fixture = [](const char* name) {
            return test::read_text(test::fixture_path(name));
        };
        server_.set_reply("/xmr/api/networkinfo",
                          {200,
                           fixture("xmr_explorer_networkinfo_readme_2017.json"),
                           "application/json",
                           {},
                           {}});
        server_.set_reply(
            "/kraken/0/public/Ticker",
            {200, fixture("kraken_ticker_xmreur_xmrusd_2017.json"), "application/json", {}, {}});
        services_ = temp_.write("services.json", "{\"xmr_explorer\": \"" + server_.base_url() +
                                                     "/xmr\", \"kraken\": \"" + server_.base_url() +
                                                     "/kraken\"}");
    }

    test::ProgramOutput run(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--calculate", "--coin",    "xmr", "--hashrate",
                                      "5000",        "--power-w", "65"};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string home = (temp_.path() / "home").string();
        return test::run_program(test::tarvelo_binary(), args,
                                 {{"TARVELO_SERVICES", services_.string()},
                                  {"LOCALAPPDATA", home},
                                  {"HOME", home},
                                  {"XDG_CONFIG_HOME", home},
                                  {"XDG_DATA_HOME", home}});
    }

    LoopbackServer server_;
    TempFolder temp_;
    std::filesystem::path services_;
};

TEST_F(LiveCalculationCli, JsonCarriesTheFetchedSnapshot) {
    const auto output = run({"--json"});
    ASSERT_EQ(output.exit_code, 0) << output.err;
    const auto doc = nlohmann::json::parse(output.out);
    const auto& snapshot = doc.at("snapshot");
    EXPECT_EQ(snapshot.at("coin"), "Monero");
    EXPECT_EQ(snapshot.at("algorithm"), "RandomX");
    EXPECT_DOUBLE_EQ(snapshot.at("price_eur").get<double>(), 46.766);
    EXPECT_DOUBLE_EQ(snapshot.at("block_reward_coin").get<double>(), 0.6);
    EXPECT_EQ(snapshot.at("source_summary"),
              "127.0.0.1:" + std::to_string(server_.port()) +
                  " (Netzwerk), Kraken (EUR-Kurs), Monero-Tail-Emission 0,6 XMR");
    // Integers of the explorer are reals of the snapshot.
    EXPECT_NE(output.out.find("\"network_hashrate_hs\": 66179667.0"), std::string::npos)
        << output.out;
    EXPECT_NE(output.out.find("\"block_time_seconds\": 120.0"), std::string::npos) << output.out;

    // 5000 H/s of 66179667 H/s, 720 blocks of 0.6 XMR a day.
    const double coins_per_day = 5000.0 / 66179667.0 * 86400.0 / 120.0 * 0.6;
    EXPECT_NEAR(doc.at("result").at("coins_per_day").get<double>(), coins_per_day, 1e-12);
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(LiveCalculationCli, ServiceFailureEndsWithStatusTwo) {
    server_.set_reply("/kraken/0/public/Ticker",
                      {200,
                       test::read_text(test::fixture_path("kraken_ticker_error_unknown_pair.json")),
                       "application/json",
                       {},
                       {}});
    const auto output = run();
    EXPECT_EQ(output.exit_code, 2);
    EXPECT_EQ(output.err, "Fehler: Kraken meldete: EQuery:Unknown asset pair\n");
    EXPECT_EQ(output.out, "");
}

TEST_F(LiveCalculationCli, ProfitOddsTakeTheVolatilityFromKrakensDailyCloses) {
    server_.set_reply("/kraken/0/public/OHLC",
                      {200,
                       test::read_text(test::fixture_path("kraken_ohlc_xmreur_daily.json")),
                       "application/json",
                       {},
                       {}});
    const auto output = run({"--profit-odds"});
    ASSERT_EQ(output.exit_code, 0) << output.err;
    EXPECT_NE(output.out.find("\n\nGewinnchance (Modellrechnung, keine Prognose)\n"
                              "Schwankung 64 % p. a., aus 365 Tagesschlusskursen von Kraken, "
                              "Stand 14.12.2026\n"),
              std::string::npos)
        << output.out;
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].path, "/kraken/0/public/OHLC");
    EXPECT_EQ(requests[2].query, "pair=XMREUR&interval=1440");

    // A typed volatility asks nothing more.
    server_.clear_requests();
    const auto typed = run({"--profit-odds", "--volatility-pct", "55", "--json"});
    ASSERT_EQ(typed.exit_code, 0) << typed.err;
    EXPECT_EQ(nlohmann::json::parse(typed.out)["profit_odds"]["volatility_pct"], 55.0);
    EXPECT_EQ(server_.requests().size(), 2u);
}

// The calculation is printed all the same; the section says why there is no chance figure.
TEST_F(LiveCalculationCli, FailedVolatilityFetchLeavesTheCalculationWhole) {
    const auto without = run();
    const auto output = run({"--profit-odds"});
    ASSERT_EQ(output.exit_code, 0) << output.err;
    EXPECT_EQ(output.err, "");
    ASSERT_EQ(output.out.substr(0, without.out.size()), without.out);
    const std::string section = output.out.substr(without.out.size());
    EXPECT_EQ(section.rfind("\nGewinnchance (Modellrechnung, keine Prognose)\n"
                            "Kursschwankung nicht verfügbar: Online-Daten konnten nicht geladen "
                            "werden: ",
                            0),
              0u)
        << section;
    EXPECT_TRUE(
        section.ends_with("\nOhne Kursschwankung lässt sich die Gewinnchance nicht berechnen; mit "
                          "--volatility-pct kann ein eigener Wert angegeben werden.\n"))
        << section;

    const auto json = run({"--profit-odds", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const auto odds = nlohmann::json::parse(json.out)["profit_odds"];
    EXPECT_TRUE(odds["volatility_pct"].is_null());
    EXPECT_TRUE(odds["solo"].is_null());
    EXPECT_TRUE(odds["pool"].is_null());
    EXPECT_EQ(
        odds["volatility_source"].get<std::string>().rfind("Kursschwankung nicht verfügbar: ", 0),
        0u);
}

}  // namespace
}  // namespace tarvelo
