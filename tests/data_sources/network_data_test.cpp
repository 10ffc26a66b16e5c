#include "data_sources/network_data.h"

#include "common/errors.h"
#include "core/coin_profiles.h"
#include "net/slow_server.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <map>
#include <thread>

namespace tarvelo {
namespace {

using test::CannedReply;
using test::LoopbackServer;
using test::TempFolder;

std::string fixture(std::string_view name) { return test::read_text(test::fixture_path(name)); }

const char* const KRAKEN_XDG =
    R"({"error":[],"result":{"XDGEUR":{"a":["0.15","1","1.000"],"c":["0.152340","100"]}}})";
const char* const KRAKEN_ETC = R"({"error":[],"result":{"XETCZEUR":{"c":["17.250","2.5"]}}})";
const char* const KRAKEN_LTC = R"({"error":[],"result":{"XLTCZEUR":{"c":["71.42","0.5"]}}})";

// A loopback server standing in for all six services, each under its own path prefix.
class NetworkDataTest : public ::testing::Test {
  protected:
    NetworkDataTest() {
        context_.services = services(server_.base_url());
        // 2026-03-01 12:34:56 UTC
        context_.clock = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1772368496));
        };

        std::vector<CoinProfile> profiles = builtin_profiles();
        CoinProfile ergo = profiles.front();
        ergo.key = "erg";
        ergo.ticker = "ERG";
        ergo.name = "Ergo";
        ergo.live_data_supported = false;
        profiles.push_back(ergo);
        install_coin_profiles(std::move(profiles));
        reset_replies();
    }

    // Healthy replies for every request; tests replace single ones.
    void reset_replies() {
        set("/btc/q/hashrate", "650000000.5\n", "text/plain");
        set("/btc/q/bcperblock", "3.125", "text/plain");
        set("/xmr/api/networkinfo", fixture("xmr_explorer_networkinfo_readme_2017.json"));
        set("/blockchair/litecoin/stats", fixture("blockchair_bitcoin-cash_stats_2021-11-19.json"));
        set("/blockchair/dogecoin/stats", fixture("blockchair_bitcoin-cash_stats_2021-11-19.json"));
        set("/2m/rvn/api/stats",
            R"({"hashrate":123,"nodes":{"networkhashps":"771818804685.0007","height":"4631765.0",)"
            R"("difficulty":"7089.1684"}})");
        set("/2m/etc/api/stats", R"({"nodes":[{"networkhashps":"190000000000000","height":"0"},)"
                                 R"({"networkhashps":"185000000000000.5","height":"21000000"}]})");
        set("/cg/api/v3/simple/price", R"({"ravencoin":{"eur":0.01869}})");
        kraken_by_pair_ = {{"XBTEUR", fixture("kraken_ticker_xbteur_2021.json")},
                           {"XMREUR", fixture("kraken_ticker_xmreur_xmrusd_2017.json")},
                           {"LTCEUR", KRAKEN_LTC},
                           {"DOGEEUR", KRAKEN_XDG},
                           {"ETCEUR", KRAKEN_ETC}};
        server_.set_handler("/kraken/0/public/Ticker", [this](const test::RecordedRequest& r) {
            const auto pair = r.params.find("pair");
            CannedReply reply;
            reply.body = pair == r.params.end() ? "{}" : kraken_by_pair_[pair->second];
            return reply;
        });
    }

    void set(const std::string& path, std::string body,
             std::string content_type = "application/json", int status = 200) {
        server_.set_reply(path, {status, std::move(body), std::move(content_type), {}, {}});
    }

    std::vector<std::string> requested_paths() const {
        std::vector<std::string> out;
        for (const auto& r : server_.requests())
            out.push_back(r.path + (r.query.empty() ? "" : "?" + r.query));
        return out;
    }

    static ServiceAddresses services(const std::string& base) {
        return ServiceAddresses(
            std::map<std::string, std::string>{{"btc_stats", base + "/btc"},
                                               {"xmr_explorer", base + "/xmr/"},
                                               {"kraken", base + "/kraken"},
                                               {"blockchair", base + "/blockchair"},
                                               {"two_miners", base + "/2m/{coin}"},
                                               {"coingecko", base + "/cg"}});
    }

    NetworkSnapshot fetch(std::string_view key) { return fetch_snapshot(context_, key, {}, 5.0); }

    std::string fetch_error(std::string_view key, double timeout = 5.0) {
        try {
            fetch_snapshot(context_, key, {}, timeout);
        } catch (const NetworkDataError& e) {
            return e.what();
        }
        ADD_FAILURE() << "no NetworkDataError for " << key;
        return {};
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

    LoopbackServer server_;
    TempFolder temp_;
    AppContext context_;
    std::map<std::string, std::string> kraken_by_pair_;
};

TEST_F(NetworkDataTest, EachCoinIsBuiltFromItsServicesInOrder) {
    const std::string host = this->host();
    struct Case {
        const char* key;
        NetworkSnapshot expected;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"btc",
         {"Bitcoin", "SHA-256", 37169.0, 650000000.5e9, 3.125, 600.0, "",
          host + " (Hashrate/Belohnung), Kraken (EUR-Kurs); Gebühren nicht eingerechnet"},
         {"/btc/q/hashrate", "/btc/q/bcperblock", "/kraken/0/public/Ticker?pair=XBTEUR"}},
        {"XMR",
         {"Monero", "RandomX", 46.766, 66179667.0, 0.6, 120.0, "",
          host + " (Netzwerk), Kraken (EUR-Kurs), Monero-Tail-Emission 0,6 XMR"},
         {"/xmr/api/networkinfo", "/kraken/0/public/Ticker?pair=XMREUR"}},
        {"ltc",
         {"Litecoin", "Scrypt", 71.42, 1893552640078511339.0, 50.0, 150.0, "",
          "Blockchair (24-h-Hashrate/Blockhöhe 714807), Kraken (EUR-Kurs), protokollbasierte "
          "LTC-Blocksubvention; Gebühren nicht eingerechnet"},
         {"/blockchair/litecoin/stats", "/kraken/0/public/Ticker?pair=LTCEUR"}},
        {"doge",
         {"Dogecoin", "Scrypt / AuxPoW", 0.15234, 1893552640078511339.0, 10000.0, 60.0, "",
          "Blockchair (24-h-Hashrate), Kraken (EUR-Kurs), feste 10.000-DOGE-Blockbelohnung; "
          "Merged-Mining-Zusatzerträge nicht eingerechnet"},
         {"/blockchair/dogecoin/stats", "/kraken/0/public/Ticker?pair=DOGEEUR"}},
        {"rvn",
         {"Ravencoin", "KAWPOW", 0.01869, 771818804685.0007, 1250.0, 60.0, "",
          "2Miners (Netzwerk/Blockhöhe 4631765), CoinGecko (EUR-Kurs), höhenabhängige "
          "RVN-Blocksubvention; Gebühren nicht eingerechnet"},
         {"/2m/rvn/api/stats", "/cg/api/v3/simple/price?ids=ravencoin&vs_currencies=eur"}},
        {"etc",
         {"Ethereum Classic", "ETCHash", 17.25, 185000000000000.5, 5.0 * 0.8 * 0.8 * 0.8 * 0.8,
          13.0, "",
          "2Miners (Netzwerk/Blockhöhe 21000000), Kraken (EUR-Kurs), ECIP-1017-Basisbelohnung; "
          "Gebühren, Uncle-Erträge und MEV nicht eingerechnet"},
         {"/2m/etc/api/stats", "/kraken/0/public/Ticker?pair=ETCEUR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        server_.clear_requests();
        const NetworkSnapshot s = fetch(c.key);
        EXPECT_EQ(s.coin, c.expected.coin);
        EXPECT_EQ(s.algorithm, c.expected.algorithm);
        EXPECT_DOUBLE_EQ(s.price_eur, c.expected.price_eur);
        EXPECT_DOUBLE_EQ(s.network_hashrate_hs, c.expected.network_hashrate_hs);
        EXPECT_DOUBLE_EQ(s.block_reward_coin, c.expected.block_reward_coin);
        EXPECT_DOUBLE_EQ(s.block_time_seconds, c.expected.block_time_seconds);
        EXPECT_EQ(s.source_summary, c.expected.source_summary);
        EXPECT_EQ(s.fetched_at, "2026-03-01T12:34:56+00:00");
        EXPECT_EQ(requested_paths(), c.paths);
        for (const auto& r : server_.requests()) {
            EXPECT_EQ(r.header("User-Agent"), "Tarvelo/0.10.2 (+https://www.tarvelo.example/)");
            EXPECT_EQ(r.header("Accept"), "application/json");
        }
    }
}

TEST_F(NetworkDataTest, RealReplyVariantsAreRead) {
    // Explorer of the later kind: boolean status, its own block time.
    set("/xmr/api/networkinfo", fixture("xmr_explorer_networkinfo_ryo_fork_2018.json"));
    NetworkSnapshot s = fetch("xmr");
    EXPECT_DOUBLE_EQ(s.network_hashrate_hs, 4521990.0);
    EXPECT_DOUBLE_EQ(s.block_time_seconds, 240.0);

    // Without a target, or with 0, the block time is Monero's 120 seconds.
    for (const char* target : {"", R"(,"target":0)"}) {
        set("/xmr/api/networkinfo",
            std::string(R"({"data":{"status":true,"hash_rate":"3.1e9")") + target + "}}");
        EXPECT_DOUBLE_EQ(fetch("xmr").block_time_seconds, 120.0);
    }

    // Old Kraken reply with two-element arrays.
    kraken_by_pair_["XBTEUR"] = fixture("kraken_ticker_xbteur_2016_two_element_ask.json");
    EXPECT_DOUBLE_EQ(fetch("btc").price_eur, 656.0);

    // A reward in satoshis is the same amount.
    set("/btc/q/bcperblock", "312500000", "text/plain");
    EXPECT_DOUBLE_EQ(fetch("btc").block_reward_coin, 3.125);

    // Litecoin falls back to "blocks" when the best height is 0.
    set("/blockchair/litecoin/stats",
        R"({"data":{"best_block_height":0,"blocks":2500000,"hashrate_24h":"1.5e15"}})");
    s = fetch("ltc");
    EXPECT_DOUBLE_EQ(s.block_reward_coin, 12.5);
    EXPECT_NE(s.source_summary.find("Blockhöhe 2500000)"), std::string::npos);

    // Heights are cut, not rounded: 839999.9 is still below the first halving.
    set("/blockchair/litecoin/stats",
        R"({"data":{"best_block_height":"839999.9","hashrate_24h":"1.5e15"}})");
    s = fetch("ltc");
    EXPECT_DOUBLE_EQ(s.block_reward_coin, 50.0);
    EXPECT_NE(s.source_summary.find("Blockhöhe 839999)"), std::string::npos);
    set("/2m/rvn/api/stats", R"({"nodes":[{"networkhashps":"1e12","height":2099999.6}]})");
    EXPECT_DOUBLE_EQ(fetch("rvn").block_reward_coin, 5000.0);

    // A hashrate above 2^64 as a plain JSON number.
    set("/blockchair/dogecoin/stats", R"({"data":{"hashrate_24h":92904707138521187685}})");
    EXPECT_DOUBLE_EQ(fetch("doge").network_hashrate_hs, 92904707138521187685.0);
}

TEST_F(NetworkDataTest, ServiceConditionsGiveTheirMessages) {
    struct Case {
        const char* key;
        const char* path;  // nullptr: Kraken reply for the coin's pair
        std::string body;
        const char* expected;
    };
    const Case cases[] = {
        {"btc", nullptr,
         R"({"error":["EQuery:Unknown asset pair","EGeneral:Busy"],"result":{"XXBTZEUR":{"c":["1","1"]}}})",
         "Kraken meldete: EQuery:Unknown asset pair, EGeneral:Busy"},
        {"btc", nullptr, fixture("kraken_ticker_error_unknown_pair.json"),
         "Kraken meldete: EQuery:Unknown asset pair"},
        {"xmr", nullptr, R"({"error":[]})", "Kraken lieferte keinen Kurs."},
        {"ltc", nullptr, R"({"error":[],"result":{}})", "Kraken lieferte keinen Kurs."},
        {"etc", nullptr, R"({"error":[],"result":{"XETCZEUR":{"a":["1"]}}})",
         "Kraken lieferte keinen lesbaren Wert für „c“."},
        {"doge", nullptr, R"({"error":[],"result":{"XDGEUR":{"c":["n/a"]}}})",
         "Kraken lieferte keinen lesbaren Wert für „c“."},
        {"rvn", "/cg/api/v3/simple/price", fixture("coingecko_error_429.json"),
         "CoinGecko lieferte keinen EUR-Kurs."},
        {"rvn", "/cg/api/v3/simple/price", R"({"ravencoin":{"usd":0.02}})",
         "CoinGecko lieferte keinen EUR-Kurs."},
        {"rvn", "/cg/api/v3/simple/price", R"({"ravencoin":{"eur":null}})",
         "CoinGecko lieferte keinen EUR-Kurs."},
        {"ltc", "/blockchair/litecoin/stats",
         R"({"data":null,"context":{"code":430,"error":"Limit"}})",
         "Blockchair lieferte keine litecoin-Netzwerkdaten."},
        {"doge", "/blockchair/dogecoin/stats", R"({"data":[]})",
         "Blockchair lieferte keine dogecoin-Netzwerkdaten."},
        {"ltc", "/blockchair/litecoin/stats",
         R"({"data":{"best_block_height":0,"hashrate_24h":1}})",
         "Blockchair lieferte keine aktuelle Litecoin-Blockhöhe."},
        {"ltc", "/blockchair/litecoin/stats", R"({"data":{"blocks":-5,"hashrate_24h":1}})",
         "Blockchair lieferte keine aktuelle Litecoin-Blockhöhe."},
        {"ltc", "/blockchair/litecoin/stats", R"({"data":{"blocks":100}})",
         "Blockchair lieferte keinen lesbaren Wert für „hashrate_24h“."},
        {"rvn", "/2m/rvn/api/stats", R"({"nodes":[{"networkhashps":"","height":"5"},"x"]})",
         "2Miners lieferte keine RVN-Netzwerkdaten."},
        {"etc", "/2m/etc/api/stats", R"({"nodes":"main"})",
         "2Miners lieferte keine ETC-Netzwerkdaten."},
        {"etc", "/2m/etc/api/stats", R"({"nodes":[{"networkhashps":"1e12","height":"tall"}]})",
         "2Miners lieferte keinen lesbaren Wert für „height“."},
        {"xmr", "/xmr/api/networkinfo", R"({"data":{"status":false,"hash_rate":1}})",
         "Der Monero-Explorer meldete keinen aktuellen Status."},
        {"xmr", "/xmr/api/networkinfo", R"({"status":"success"})",
         "Der Monero-Explorer meldete keinen aktuellen Status."},
        {"xmr", "/xmr/api/networkinfo", R"({"data":{"status":"OK","target":120}})",
         "lieferte keinen lesbaren Wert für „hash_rate“."},
        {"xmr", "/xmr/api/networkinfo", "<html>Wartung</html>",
         "Der Onlinedienst lieferte ungültige JSON-Daten."},
        {"ltc", "/blockchair/litecoin/stats", "\xEF\xBB\xBF{\"data\":{}}",
         "Der Onlinedienst lieferte ungültige JSON-Daten."},
        // Not-a-number and infinity are no readable values, as text or as a JSON number.
        {"btc", "/btc/q/hashrate", "nan", "lieferte keinen lesbaren Wert für „/q/hashrate“."},
        {"btc", "/btc/q/bcperblock", "inf", "lieferte keinen lesbaren Wert für „/q/bcperblock“."},
        {"doge", nullptr, R"({"error":[],"result":{"XDGEUR":{"c":["-Infinity"]}}})",
         "Kraken lieferte keinen lesbaren Wert für „c“."},
        {"doge", "/blockchair/dogecoin/stats", R"({"data":{"hashrate_24h":"NaN"}})",
         "Blockchair lieferte keinen lesbaren Wert für „hashrate_24h“."},
        {"doge", "/blockchair/dogecoin/stats", R"({"data":{"hashrate_24h":1e400}})",
         "Der Onlinedienst lieferte ungültige JSON-Daten."},
        {"btc", "/btc/q/hashrate", "<html>", "lieferte keinen lesbaren Wert für „/q/hashrate“."},
        {"btc", "/btc/q/bcperblock", "3,125", "lieferte keinen lesbaren Wert für „/q/bcperblock“."},
        {"btc", "/btc/q/hashrate", "12\xFF",
         "lieferte eine Antwort, die kein gültiger UTF-8-Text ist."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        reset_replies();
        if (c.path == nullptr) {
            const char* pair = std::string_view(c.key) == "btc"    ? "XBTEUR"
                               : std::string_view(c.key) == "xmr"  ? "XMREUR"
                               : std::string_view(c.key) == "ltc"  ? "LTCEUR"
                               : std::string_view(c.key) == "doge" ? "DOGEEUR"
                                                                   : "ETCEUR";
            kraken_by_pair_[pair] = c.body;
        } else {
            set(c.path, c.body);
        }
        const std::string message = fetch_error(c.key);
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

TEST_F(NetworkDataTest, TransportFailuresNameHostAndCause) {
    set("/blockchair/dogecoin/stats", "busy", "text/plain", 503);
    EXPECT_EQ(fetch_error("doge"), "Online-Daten konnten nicht geladen werden: " + host() +
                                       " antwortete mit HTTP-Status 503.");
    set("/cg/api/v3/simple/price", fixture("coingecko_error_429.json"), "application/json", 429);
    EXPECT_EQ(fetch_error("rvn"), "Online-Daten konnten nicht geladen werden: " + host() +
                                      " antwortete mit HTTP-Status 429.");

    // A trickling explorer is given up at the request's time, and the message names that time.
    test::SlowServer slow(std::chrono::milliseconds(100), std::chrono::milliseconds(2000));
    std::map<std::string, std::string> replaced{{"xmr_explorer", slow.base_url() + "/trickle"}};
    context_.services = ServiceAddresses(replaced);
    const std::string slow_host = slow.base_url().substr(7);
    EXPECT_EQ(fetch_error("xmr", 0.5), "Online-Daten konnten nicht geladen werden: " + slow_host +
                                           " hat nicht innerhalb von 0,5 Sekunden geantwortet.");
}

TEST_F(NetworkDataTest, RepliesAreCappedAtOneMebibyte) {
    const std::string reply = R"({"data":{"hashrate_24h":"1.5e15"}})";
    std::string exact = reply + std::string(MAX_NETWORK_REPLY_BYTES - reply.size(), ' ');
    set("/blockchair/dogecoin/stats", exact);
    EXPECT_DOUBLE_EQ(fetch("doge").network_hashrate_hs, 1.5e15);
    set("/blockchair/dogecoin/stats", exact + " ");
    EXPECT_EQ(fetch_error("doge"),
              "Blockchair lieferte eine unerwartet große Antwort (mehr als 1 MiB), die verworfen "
              "wurde.");
}

TEST_F(NetworkDataTest, StopEndsTheFetchWithoutLeavingASnapshot) {
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(fetch_snapshot(context_, "xmr", stopped.get_token()), CancelledError);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(NetworkDataTest, ManyCoinsGiveOneOutcomeEachInTheOrderAsked) {
    set("/blockchair/litecoin/stats", R"({"data":{"blocks":0}})");
    const std::vector<std::string> keys{"btc", "xyz", "xmr", "ltc", "erg", "doge", "rvn", "etc"};
    const auto outcomes = fetch_snapshots(context_, keys, {}, 5.0);
    ASSERT_EQ(outcomes.size(), keys.size());
    const char* const expected[] = {"Bitcoin",
                                    "Keine Live-Datenquelle für 'xyz' eingerichtet.",
                                    "Monero",
                                    "Blockchair lieferte keine aktuelle Litecoin-Blockhöhe.",
                                    "Für Ergo ist keine Live-Datenquelle eingerichtet.",
                                    "Dogecoin",
                                    "Ravencoin",
                                    "Ethereum Classic"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(outcomes[i].coin_key, keys[i]);
        if (outcomes[i].snapshot) {
            EXPECT_TRUE(outcomes[i].error.empty());
            EXPECT_EQ(outcomes[i].snapshot->coin, expected[i]);
        } else {
            EXPECT_EQ(outcomes[i].error, expected[i]);
        }
    }
    EXPECT_TRUE(fetch_snapshots(context_, {}).empty());
}

TEST_F(NetworkDataTest, StopCancelsTheOutstandingFetchesOfManyCoins) {
    // Every service would answer only after 3 s.
    for (const char* path :
         {"/btc/q/hashrate", "/xmr/api/networkinfo", "/blockchair/litecoin/stats",
          "/blockchair/dogecoin/stats", "/2m/rvn/api/stats", "/2m/etc/api/stats"})
        server_.set_reply(path,
                          {200, "{}", "application/json", {}, std::chrono::milliseconds(3000)});
    std::stop_source source;
    std::jthread stopper([&source] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        source.request_stop();
    });
    EXPECT_THROW(fetch_snapshots(context_, {"btc", "xmr", "ltc", "doge", "rvn", "etc"},
                                 source.get_token(), 5.0),
                 CancelledError);
    // Three workers: no fourth coin was started.
    EXPECT_LE(server_.requests().size(), 3u);
}

TEST_F(NetworkDataTest, FirstFailureEndsTheFetch) {
    // The height is tested before the price is asked for; the hashrate is read only afterwards.
    set("/blockchair/litecoin/stats", R"({"data":{"blocks":0}})");
    fetch_error("ltc");
    EXPECT_EQ(requested_paths(), std::vector<std::string>{"/blockchair/litecoin/stats"});

    server_.clear_requests();
    set("/btc/q/hashrate", "gone", "text/plain", 404);
    fetch_error("btc");
    EXPECT_EQ(requested_paths(), std::vector<std::string>{"/btc/q/hashrate"});
}

TEST_F(NetworkDataTest, DispatchNamesCoinsWithoutLiveSource) {
    EXPECT_EQ(fetch_error("erg"), "Für Ergo ist keine Live-Datenquelle eingerichtet.");
    EXPECT_EQ(fetch_error("ERG"), "Für Ergo ist keine Live-Datenquelle eingerichtet.");
    EXPECT_EQ(fetch_error("xyz"), "Keine Live-Datenquelle für 'xyz' eingerichtet.");
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(NetworkDataTest, BadServicesFileFailsAsNetworkDataError) {
    const auto file = temp_.write("services.json", R"({"kraken": "http://api.kraken.com"})");
    context_.services = ServiceAddresses::from_file_or_error(file.string());
    const std::string message = fetch_error("btc");
    EXPECT_NE(message.find("„kraken“"), std::string::npos) << message;
    EXPECT_TRUE(server_.requests().empty());
}

TEST(BlockRewards, SchedulesByHeight) {
    struct Case {
        double (*reward)(std::int64_t);
        std::int64_t height;
        double expected;
    };
    const Case cases[] = {
        {litecoin_block_reward, 839999, 50.0},
        {litecoin_block_reward, 840000, 25.0},
        {litecoin_block_reward, 1680000, 12.5},
        {ravencoin_block_reward, 2099999, 5000.0},
        {ravencoin_block_reward, 2100000, 2500.0},
        {ethereum_classic_block_reward, 0, 5.0},
        {ethereum_classic_block_reward, 5000000, 5.0},
        {ethereum_classic_block_reward, 5000001, 4.0},
        {ethereum_classic_block_reward, 10000001, 3.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_DOUBLE_EQ(c.reward(c.height), c.expected);
    }
}

}  // namespace
}  // namespace tarvelo
