#include "data_sources/price_history.h"

#include "common/errors.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace tarvelo {
namespace {

using test::CannedReply;
using test::LoopbackServer;

std::string fixture(std::string_view name) { return test::read_text(test::fixture_path(name)); }

// The expected volatilities were computed from the fixtures once with Python (SOURCES.md).
TEST(PriceHistoryTest, EstimatesTheVolatilityOfRecordedReplies) {
    const struct {
        const char* file;
        std::vector<DailyClose> (*read)(std::string_view);
        const char* source;
        std::size_t days_in_reply;
        double volatility;
        const char* text;
    } cases[] = {
        {"kraken_ohlc_xmreur_daily.json", &read_kraken_ohlc, "Kraken", 400, 0.6399734403501213,
         "aus 365 Tagesschlusskursen von Kraken, Stand 14.12.2026"},
        // 20 days missing: a return across a gap counts as that many days of swing.
        {"kraken_ohlc_xmreur_daily_gaps.json", &read_kraken_ohlc, "Kraken", 380, 0.6381712068529497,
         "aus 345 Tagesschlusskursen von Kraken, Stand 14.12.2026"},
        // The current price replaces the same day's midnight price.
        {"coingecko_market_chart_ravencoin_eur_365d.json", &read_coingecko_market_chart,
         "CoinGecko", 365, 0.8286612293939128,
         "aus 365 Tagesschlusskursen von CoinGecko, Stand 14.12.2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<DailyClose> closes = c.read(fixture(c.file));
        EXPECT_EQ(closes.size(), c.days_in_reply);
        const VolatilityEstimate estimate = volatility_from_closes(closes, c.source);
        EXPECT_NEAR(estimate.volatility, c.volatility, 1e-12);
        EXPECT_EQ(volatility_source_text(estimate), c.text);
    }
    EXPECT_DOUBLE_EQ(read_kraken_ohlc(fixture("kraken_ohlc_xmreur_daily.json")).back().price_eur,
                     75.22);
}

std::string kraken_rows(const std::string& rows) {
    return R"({"error":[],"result":{"XXMRZEUR":[)" + rows + R"(],"last":1765670400}})";
}

// Daily candles from 2026-11-10 on, closing at 100, 101, 100, 101, …
std::string kraken_days(int count, std::int64_t first_day = 20767) {
    std::string rows;
    for (int i = 0; i < count; ++i) {
        if (!rows.empty()) rows += ",";
        rows += "[" + std::to_string((first_day + i) * 86400) + R"(,"1","1","1",")" +
                (i % 2 ? "101" : "100") + R"(","1","1",1])";
    }
    return rows;
}

std::string refusal(const std::function<void()>& read) {
    try {
        read();
    } catch (const NetworkDataError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(PriceHistoryTest, RefusesSeriesNoVolatilityCanComeFrom) {
    const auto kraken = [](std::string body) {
        return refusal([&] { volatility_from_closes(read_kraken_ohlc(body), "Kraken"); });
    };
    const auto coingecko = [](std::string body) {
        return refusal(
            [&] { volatility_from_closes(read_coingecko_market_chart(body), "CoinGecko"); });
    };
    const std::string too_few = "Kraken lieferte für die letzten 365 Tage ";
    const std::string minimum = "; für die Kursschwankung braucht es mindestens 30.";
    const std::string zero =
        " lieferte einen Tagesschlusskurs von null oder darunter; daraus "
        "lässt sich keine Kursschwankung schätzen.";

    EXPECT_EQ(kraken(kraken_rows(R"([1765670400,"1","1","1","75.2","1","1",1])")),
              too_few + "nur einen Tagesschlusskurs" + minimum);
    EXPECT_EQ(kraken(kraken_rows("")), too_few + "keinen Tagesschlusskurs" + minimum);
    EXPECT_EQ(kraken(kraken_rows(kraken_days(29))), too_few + "nur 29 Tagesschlusskurse" + minimum);
    EXPECT_EQ(kraken(kraken_rows(kraken_days(30))), "accepted");
    // Only the last 365 days count: 20 of these 40 days lie before them.
    EXPECT_EQ(kraken(kraken_rows(kraken_days(20, 20000) + "," + kraken_days(20))),
              too_few + "nur 20 Tagesschlusskurse" + minimum);

    EXPECT_EQ(
        kraken(kraken_rows(kraken_days(35) + R"(,[1797292800,"1","1","1","0.00","1","1",1])")),
        "Kraken" + zero);
    EXPECT_EQ(coingecko(R"({"prices":[[1765670400000,0.02],[1765756800000,-0.01]]})"),
              "CoinGecko" + zero);
    EXPECT_EQ(coingecko(R"({"prices":[[1765756800000,0.02],[1765670400000,0.021]]})"),
              "CoinGecko lieferte den Kursverlauf nicht in zeitlicher Reihenfolge.");
    EXPECT_EQ(kraken(kraken_rows(R"([1765670400,"1","1","1"])")),
              "Kraken lieferte einen unlesbaren Eintrag im Kursverlauf.");
    EXPECT_EQ(kraken(kraken_rows(R"([1765670400,"1","1","1","7e"])")),
              "Kraken lieferte einen unlesbaren Eintrag im Kursverlauf.");
    EXPECT_EQ(coingecko(R"({"prices":[[1e300,0.02]]})"),
              "CoinGecko lieferte einen unlesbaren Eintrag im Kursverlauf.");
    EXPECT_EQ(kraken(R"({"error":[],"result":{"last":1765670400}})"),
              "Kraken lieferte keinen Kursverlauf.");
    EXPECT_EQ(kraken(fixture("kraken_ticker_error_unknown_pair.json")),
              "Kraken meldete: EQuery:Unknown asset pair");
    EXPECT_EQ(coingecko(fixture("coingecko_error_429.json")),
              "CoinGecko meldete: You've exceeded the Rate Limit. Please visit "
              "https://www.coingecko.com/en/api/pricing to subscribe to our API plans for higher "
              "rate limits.");
    EXPECT_EQ(coingecko("[1,2]"), "CoinGecko lieferte keinen Kursverlauf.");
    EXPECT_EQ(coingecko("{\"prices\": [[1,"), "Der Onlinedienst lieferte ungültige JSON-Daten.");
    EXPECT_EQ(coingecko(std::string(200, '[')), "Der Onlinedienst lieferte ungültige JSON-Daten.");
}

// The services at a loopback server: what is asked, what is sent, and the live-data rules.
class FetchVolatilityTest : public ::testing::Test {
  protected:
    FetchVolatilityTest() {
        context_.services = ServiceAddresses(std::map<std::string, std::string>{
            {"kraken", server_.base_url() + "/kraken"}, {"coingecko", server_.base_url() + "/cg"}});
        server_.set_reply(
            "/kraken/0/public/OHLC",
            {200, fixture("kraken_ohlc_xmreur_daily.json"), "application/json", {}, {}});
        server_.set_reply("/cg/api/v3/coins/ravencoin/market_chart",
                          {200,
                           fixture("coingecko_market_chart_ravencoin_eur_365d.json"),
                           "application/json",
                           {},
                           {}});
    }

    std::string fetch_error(std::string_view coin, double timeout = 5.0) {
        return refusal([&] { fetch_volatility(context_, coin, {}, timeout); });
    }

    LoopbackServer server_;
    AppContext context_;
};

TEST_F(FetchVolatilityTest, AsksKrakenForTheDailyCandlesOfThePairOnly) {
    const std::map<std::string, std::string> pairs{{"btc", "XBTEUR"},
                                                   {"xmr", "XMREUR"},
                                                   {"ltc", "LTCEUR"},
                                                   {"doge", "DOGEEUR"},
                                                   {"etc", "ETCEUR"}};
    for (const auto& [coin, pair] : pairs) {
        SCOPED_TRACE(coin);
        server_.clear_requests();
        EXPECT_TRUE(has_price_history(coin));
        const VolatilityEstimate estimate = fetch_volatility(context_, coin, {}, 5.0);
        EXPECT_NEAR(estimate.volatility, 0.6399734403501213, 1e-12);
        EXPECT_EQ(estimate.source, "Kraken");
        const auto requests = server_.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/kraken/0/public/OHLC");
        EXPECT_EQ(requests[0].query, "pair=" + pair + "&interval=1440");
        EXPECT_EQ(requests[0].header("Accept"), "application/json");
        EXPECT_EQ(requests[0].header("User-Agent"), network_user_agent());
        EXPECT_EQ(requests[0].header("Cookie"), "");
    }
}

TEST_F(FetchVolatilityTest, AsksCoinGeckoForRavencoinInEuros) {
    const VolatilityEstimate estimate = fetch_volatility(context_, "rvn", {}, 5.0);
    EXPECT_NEAR(estimate.volatility, 0.8286612293939128, 1e-12);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/cg/api/v3/coins/ravencoin/market_chart");
    EXPECT_EQ(requests[0].query, "vs_currency=eur&days=365&interval=daily");
}

TEST_F(FetchVolatilityTest, FailuresAreGermanSentences) {
    EXPECT_FALSE(has_price_history("erg"));
    EXPECT_EQ(fetch_error("erg"), "Für 'erg' ist kein Kursverlauf eingerichtet.");
    EXPECT_TRUE(server_.requests().empty());

    // Larger than any real history: refused unread.
    server_.set_reply("/kraken/0/public/OHLC",
                      {200, kraken_rows(kraken_days(30000)), "application/json", {}, {}});
    EXPECT_EQ(fetch_error("xmr"),
              "Kraken lieferte eine unerwartet große Antwort (mehr als 1 MiB), die verworfen "
              "wurde.");

    server_.set_reply("/cg/api/v3/coins/ravencoin/market_chart",
                      {429, fixture("coingecko_error_429.json"), "application/json", {}, {}});
    EXPECT_EQ(fetch_error("rvn").rfind("Online-Daten konnten nicht geladen werden: ", 0), 0u)
        << fetch_error("rvn");

    server_.set_reply("/kraken/0/public/OHLC",
                      {200, "{}", "application/json", {}, std::chrono::milliseconds(3000)});
    const std::string late = fetch_error("btc", 0.3);
    EXPECT_EQ(late.rfind("Online-Daten konnten nicht geladen werden: ", 0), 0u) << late;
}

}  // namespace
}  // namespace tarvelo
