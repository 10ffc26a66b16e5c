/*
 * Checks build_comparison_rows, which turns coin profiles, a coin catalog, network snapshots,
 * fetch errors and mining inputs into one comparison row per profile. It also checks the duration,
 * probability, factor and money formats behind the cells. Each call passes a named options struct;
 * a selected coin may override inputs and snapshot for its own row, and volatilities with a drift
 * feed the profit-odds column. Rows are read through display_value, sort_value and as_record,
 * which throw LookupError for unknown column keys. Shared fixtures supply a catalog, extra
 * profiles, a snapshot and common inputs, and helpers find rows by key and sort them like the
 * table view.
 */
#include "reports/miner_comparison.h"

#include "common/errors.h"
#include "common/german_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo {
namespace {

namespace mc = miner_comparison;
using Snapshots = std::map<std::string, NetworkSnapshot, std::less<>>;
using Errors = std::map<std::string, std::string, std::less<>>;

// Infinity is used both as a formatter input, which shows a dash, and as an expected sort value,
// which stays ordered.
constexpr double INF = std::numeric_limits<double>::infinity();

// Ergo comes from the catalog and is mined with T-Rex; the catalog also keeps the row builder
// away from the catalog file at the default path.
const std::vector<CoinCatalogEntry> CATALOG = {{"Ergo", "ERG", "autolykos2", "t-rex.exe"},
                                               {"Östlich", "ZZZ", "x", "xmrig.exe"}};

// Extends the built-in profiles with one GPU and one CPU coin, both backed by catalog entries. The
// CPU coin's hashrate uses a decimal comma in kH/s, giving 2500 H/s, and its name starts with a
// non-ASCII letter for the text-sort test.
std::vector<CoinProfile> make_profiles() {
    std::vector<CoinProfile> list = builtin_profiles();
    list.push_back(
        {"erg", "Ergo", "ERG", "autolykos2", "GPU", "100", "MH/s", "", "trex", "t-rex.exe", true});
    list.push_back(
        {"zzz", "Östlich", "ZZZ", "x", "CPU", "2,5", "kH/s", "", "xmrig", "xmrig.exe", false});
    return list;
}

// Built once and shared; a test needing fewer profiles copies a prefix of it.
const std::vector<CoinProfile> PROFILES = make_profiles();

// A snapshot for the xmr coin: price 150 €, network 3e9 H/s, reward 0.6 coins and a block every
// 120 s, which is 720 blocks a day. Other tests copy it and change the coin key to reuse these
// numbers.
NetworkSnapshot xmr_snapshot() {
    return {"xmr",
            "RandomX",
            150.0,
            3e9,
            0.6,
            120.0,
            "2026-12-15T10:00:00+00:00",
            "Explorer und Kraken"};
}

// Inputs for rows without a selection. 60 W at 0.3 €/kWh costs 0.432 € a day, with 500 € of
// hardware and a one-year horizon. No miner hashrate is set, so each row falls back to its
// profile's reference hashrate.
MiningInputs common_inputs() {
    MiningInputs inputs;
    inputs.power_watts = 60;
    inputs.electricity_eur_per_kwh = 0.3;
    inputs.hardware_cost_eur = 500;
    inputs.horizon_days = 365;
    return inputs;
}

// Throwing on a missing key makes a test fail loudly instead of dereferencing the end iterator.
const MinerComparisonRow& row_of(const std::vector<MinerComparisonRow>& rows,
                                 std::string_view key) {
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.key == key; });
    if (it == rows.end()) throw std::runtime_error("no row " + std::string(key));
    return *it;
}

TEST(MinerComparison, RowsFollowProfilesWithMinerLinksAndReferenceHashrate) {
    const auto rows = build_comparison_rows({.profiles = PROFILES,
                                             .catalog = CATALOG,
                                             .snapshots = {{"xmr", xmr_snapshot()}},
                                             .common_inputs = common_inputs()});
    // Six built-in profiles come first in their own order, followed by the two added ones.
    ASSERT_EQ(rows.size(), 8u);
    std::vector<std::string> keys;
    for (const auto& r : rows) keys.push_back(r.key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"btc", "xmr", "ltc", "doge", "rvn", "etc", "erg", "zzz"}));

    const auto& btc = row_of(rows, "btc");
    EXPECT_EQ(btc.hashrate_hs, 1e9);
    // The btc reference of 1e9 H/s is shown in the profile's unit, TH/s, with a German decimal
    // comma.
    EXPECT_EQ(btc.display_value("hashrate"), "0,001 TH/s");
    EXPECT_EQ(btc.miner, "cpuminer-opt");
    EXPECT_EQ(btc.info_url, "https://bitcoin.org/");
    EXPECT_EQ(btc.market_url, "https://www.coingecko.com/en/coins/bitcoin#markets");
    EXPECT_EQ(row_of(rows, "zzz").hashrate_hs, 2500.0);

    // The adapter rules decide the miner, not the profile's own adapter key (gminer).
    EXPECT_EQ(row_of(rows, "rvn").miner, "T-Rex");
    EXPECT_EQ(row_of(rows, "erg").miner, "T-Rex");
    EXPECT_EQ(row_of(rows, "erg").info_url, "https://ergoplatform.org/");
    // A coin without a link entry falls back to the same general page for both info and market.
    EXPECT_EQ(row_of(rows, "zzz").info_url, "https://www.coingecko.com/");
    EXPECT_EQ(row_of(rows, "zzz").market_url, "https://www.coingecko.com/");
    EXPECT_EQ(mc::COIN_LINKS.at("ethw").info_url, "https://www.coingecko.com/en/coins/ethereumpow");
    // Every link entry uses https and points its market link at the markets anchor.
    for (const auto& [key, links] : mc::COIN_LINKS) {
        EXPECT_TRUE(links.info_url.starts_with("https://")) << key;
        EXPECT_TRUE(links.market_url.ends_with("#markets")) << key;
    }

    const auto& xmr = row_of(rows, "xmr");
    ASSERT_TRUE(xmr.result.has_value());
    // The status joins the state with the input basis: reference hashrate from the profile, power
    // and costs from the common inputs.
    EXPECT_EQ(xmr.data_status,
              "Berechnet · Profil-Referenzhashrate; Leistungs- und Kostenwerte aus Kalkulation");
    EXPECT_EQ(xmr.hashrate_hs, 1000.0);
    EXPECT_EQ(xmr.source_summary, "Explorer und Kraken");
    EXPECT_EQ(xmr.display_value("price"), "150");
    // Network hashrate is printed in scientific form with a decimal point and three decimals,
    // while price and reward use German numbers.
    EXPECT_EQ(xmr.display_value("network"), "3.000e+09");
    EXPECT_EQ(xmr.display_value("reward"), "0,6");
    EXPECT_EQ(xmr.display_value("block_time"), "120 s");
    EXPECT_EQ(xmr.display_value("power"), "60");
    // 1000 H/s of 3 GH/s, a block every 2 minutes: one block in 4166.67 days = 11.4 years;
    // 0.000144 XMR a day is worth 0.0216 €, power costs 0.432 €.
    EXPECT_EQ(xmr.display_value("first_block"), "11,4 Jahre");
    // 720 blocks a day times the 1000/3e9 share gives 2.4e-4 expected blocks a day and 0.0876 in
    // 365 days. 1 − e^−0.0876 ≈ 0.08387 gives the percentage, and 0.0216 − 0.432 gives the daily
    // result.
    EXPECT_EQ(xmr.display_value("probability"), "8,387 % / 365 T");
    EXPECT_EQ(xmr.display_value("daily_result"), "-0,4104 €");
    // Link columns show fixed labels instead of their URLs.
    EXPECT_EQ(xmr.display_value("info"), "Öffnen");
    EXPECT_EQ(xmr.display_value("buy"), "Märkte");
}

TEST(MinerComparison, RowWithoutLiveSourceShowsOnlyItsOwnValues) {
    const auto rows = build_comparison_rows({.profiles = PROFILES,
                                             .catalog = CATALOG,
                                             .snapshots = {},
                                             .common_inputs = common_inputs()});
    const auto& row = row_of(rows, "zzz");
    // With no snapshot and no error for the coin, the status asks for network values to be entered
    // by hand in the profile.
    EXPECT_EQ(row.data_status,
              "Nicht berechenbar · Keine Live-Datenquelle; Netzwerkwerte im Coin-Profil manuell "
              "eintragen.");
    // Every value derived from network data is missing for both display and sorting. Hashrate and
    // power come from the profile and the inputs, so they still show.
    for (const char* key : {"price", "network", "reward", "block_time", "first_block",
                            "probability", "buy_factor", "daily_result"}) {
        EXPECT_EQ(row.display_value(key), "–") << key;
        EXPECT_FALSE(row.sort_value(key).has_value()) << key;
    }
    EXPECT_EQ(row.display_value("hashrate"), "2,5 kH/s");
    EXPECT_EQ(row.display_value("power"), "60");
}

TEST(MinerComparison, StatusPrefersCalculationMessageThenFetchError) {
    MiningInputs no_power = common_inputs();
    // Zero watts makes the calculation fail for xmr although its snapshot exists.
    no_power.power_watts = 0;
    const Errors errors = {{"xmr", "Kraken antwortet nicht."},
                           {"btc", "Explorer antwortet nicht."}};
    const auto rows = build_comparison_rows({.profiles = PROFILES,
                                             .catalog = CATALOG,
                                             .snapshots = {{"xmr", xmr_snapshot()}},
                                             .common_inputs = no_power,
                                             .errors = errors});
    // A calculation message wins over the fetch error for the same coin, and the snapshot's own
    // values such as price are still shown.
    EXPECT_EQ(row_of(rows, "xmr").data_status,
              "Nicht berechenbar · Leistungsaufnahme muss größer als 0 sein.");
    EXPECT_FALSE(row_of(rows, "xmr").result.has_value());
    EXPECT_EQ(row_of(rows, "xmr").display_value("price"), "150");
    // Without a snapshot the fetch error becomes the status; a coin with neither falls back to
    // NO_LIVE_SOURCE.
    EXPECT_EQ(row_of(rows, "btc").data_status, "Nicht berechenbar · Explorer antwortet nicht.");
    EXPECT_EQ(row_of(rows, "ltc").data_status,
              "Nicht berechenbar · " + std::string(mc::NO_LIVE_SOURCE));
}

TEST(MinerComparison, SelectedCoinUsesPageInputsAndSnapshot) {
    MiningInputs page = common_inputs();
    page.miner_hashrate_hs = 1234.5678;
    page.power_watts = 95;
    page.horizon_days = 30;
    NetworkSnapshot from_page = xmr_snapshot();
    from_page.price_eur = 200;
    from_page.source_summary = "Manuelle Eingabe";

    // The selected coin's page inputs and page snapshot replace the common inputs and shared
    // snapshot for its row only. Its error entry is not shown, because the row is computed.
    const auto rows = build_comparison_rows({.profiles = PROFILES,
                                             .catalog = CATALOG,
                                             .snapshots = {{"xmr", xmr_snapshot()}},
                                             .common_inputs = common_inputs(),
                                             .errors = {{"xmr", "alt"}},
                                             .selected = SelectedCoin{"xmr", page, from_page, ""}});
    const auto& xmr = row_of(rows, "xmr");
    EXPECT_EQ(xmr.data_status, "Berechnet · Aktuelle Eingaben des ausgewählten Coin-Profils");
    EXPECT_EQ(xmr.input_basis, "Aktuelle Eingaben des ausgewählten Coin-Profils");
    EXPECT_EQ(xmr.hashrate_hs, 1234.5678);
    // A hashrate from page inputs is printed in H/s as 1234.57 with a decimal point, not in the
    // profile's unit.
    EXPECT_EQ(xmr.display_value("hashrate"), "1234.57 H/s");
    EXPECT_EQ(xmr.display_value("power"), "95");
    EXPECT_EQ(xmr.horizon_days, 30);
    EXPECT_EQ(xmr.price_eur, 200.0);
    EXPECT_EQ(xmr.source_summary, "Manuelle Eingabe");
    EXPECT_TRUE(xmr.display_value("probability").ends_with(" % / 30 T"));
    // Other rows keep the common inputs.
    EXPECT_EQ(row_of(rows, "btc").display_value("power"), "60");

    // Non-empty typed text replaces the hashrate cell verbatim. With no page snapshot and no
    // shared snapshot the row still cannot be computed.
    const auto typed = build_comparison_rows(
        {.profiles = PROFILES,
         .catalog = CATALOG,
         .snapshots = {},
         .common_inputs = common_inputs(),
         .selected = SelectedCoin{"xmr", page, std::nullopt, "1,2345678 kH/s"}});
    EXPECT_EQ(row_of(typed, "xmr").display_value("hashrate"), "1,2345678 kH/s");
    EXPECT_EQ(row_of(typed, "xmr").data_status,
              "Nicht berechenbar · " + std::string(mc::NO_LIVE_SOURCE));
}

// Sorting the way the table view does: rows without a value last, the rest ascending.
std::vector<std::string> sorted_keys(const std::vector<MinerComparisonRow>& rows,
                                     std::string_view column) {
    // stable_sort keeps profile order among equal values and among rows without a value.
    std::vector<const MinerComparisonRow*> order;
    for (const auto& r : rows) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [&](const auto* a, const auto* b) {
        const auto va = a->sort_value(column), vb = b->sort_value(column);
        if (!va || !vb) return va.has_value() && !vb.has_value();
        return *va < *vb;
    });
    std::vector<std::string> keys;
    for (const auto* r : order) keys.push_back(r->key);
    return keys;
}

TEST(MinerComparison, InfiniteFactorAndZeroNetworkAreValues) {
    // Zero electricity and hardware cost make the factor against buying infinite for a computed
    // row.
    MiningInputs free_power = common_inputs();
    free_power.electricity_eur_per_kwh = 0;
    free_power.hardware_cost_eur = 0;
    NetworkSnapshot dead = xmr_snapshot();
    dead.coin = "ltc";
    dead.network_hashrate_hs = 0;
    NetworkSnapshot doge = xmr_snapshot();
    doge.coin = "doge";
    doge.network_hashrate_hs = 1e15;
    const auto& all = PROFILES;
    // Only the first four profiles are used: btc, xmr, ltc and doge.
    const std::vector<CoinProfile> list(all.begin(), all.begin() + 4);
    const auto rows = build_comparison_rows({.profiles = list,
                                             .catalog = CATALOG,
                                             .snapshots = {{"xmr", xmr_snapshot()}, {"ltc", dead}},
                                             .common_inputs = free_power});
    const auto& xmr = row_of(rows, "xmr");
    // An infinite factor shows a dash but keeps INF as its sort value, unlike a missing value.
    EXPECT_EQ(xmr.display_value("buy_factor"), "–");
    EXPECT_EQ(xmr.sort_value("buy_factor"), SortValue(INF));
    // Only xmr has a factor value. ltc, with its zero network, and btc and doge, without
    // snapshots, have none and keep profile order behind it.
    EXPECT_EQ(sorted_keys(rows, "buy_factor"),
              (std::vector<std::string>{"xmr", "btc", "ltc", "doge"}));

    const auto& ltc = row_of(rows, "ltc");
    // A zero network shows a dash but sorts as 0.0, so ltc comes before xmr's 3e9.
    EXPECT_EQ(ltc.display_value("network"), "–");
    EXPECT_EQ(ltc.sort_value("network"), SortValue(0.0));
    EXPECT_EQ(sorted_keys(rows, "network"),
              (std::vector<std::string>{"ltc", "xmr", "btc", "doge"}));
}

TEST(MinerComparison, TextSortValuesFoldCaseAndCompareByCodePoint) {
    const auto rows = build_comparison_rows({.profiles = PROFILES,
                                             .catalog = CATALOG,
                                             .snapshots = {},
                                             .common_inputs = common_inputs()});
    // Text sort values are lower-cased, non-ASCII letters included.
    EXPECT_EQ(row_of(rows, "zzz").sort_value("coin"), SortValue(std::string("östlich")));
    EXPECT_EQ(row_of(rows, "btc").sort_value("ticker"), SortValue(std::string("btc")));
    // "Ö" sorts after "z" and every ASCII letter.
    const auto by_name = sorted_keys(rows, "coin");
    EXPECT_EQ(by_name.back(), "zzz");
    EXPECT_EQ(by_name.front(), "btc");
    // Link columns sort by their URL text rather than their label, and hashrate sorts by the value
    // in H/s.
    EXPECT_EQ(row_of(rows, "btc").sort_value("info"),
              SortValue(std::string("https://bitcoin.org/")));
    EXPECT_EQ(row_of(rows, "btc").sort_value("hashrate"), SortValue(1e9));
}

TEST(MinerComparison, RecordFormUsesHeadingsInRequestedOrder) {
    const auto rows = build_comparison_rows({.profiles = PROFILES,
                                             .catalog = CATALOG,
                                             .snapshots = {{"xmr", xmr_snapshot()}},
                                             .common_inputs = common_inputs()});
    const auto& xmr = row_of(rows, "xmr");
    // as_record pairs each requested key's column title with its display text, keeping the
    // requested order.
    EXPECT_EQ(xmr.as_record({"price", "coin", "first_block"}),
              (Record{{"Kurs €", "150"}, {"Coin", "Monero"}, {"Erster Block Ø", "11,4 Jahre"}}));
    EXPECT_TRUE(xmr.as_record({}).empty());
    // An empty key list gives an empty record, but a single unknown key makes the whole call
    // throw.
    EXPECT_THROW(xmr.as_record({"coin", "nope"}), LookupError);
    EXPECT_THROW(xmr.display_value("nope"), LookupError);
    EXPECT_THROW(xmr.sort_value("nope"), LookupError);

    // Every defined column yields a display value for a computed row.
    for (const auto& column : mc::COLUMNS)
        EXPECT_NO_THROW(xmr.display_value(column.key)) << column.key;
}

std::string column_line(const ColumnSpec& c) {
    // One line per column spec, so the whole table compares as a list of strings.
    return c.key + " | " + c.title + " | " + std::to_string(c.width) + " | " +
           std::to_string(c.minimum) + " | " + (c.anchor == ColumnAnchor::left ? "left" : "right");
}

TEST(MinerComparison, ColumnsAsTheTableShowsThem) {
    const std::vector<std::string> expected{
        "coin | Coin | 130 | 85 | left",
        "ticker | Ticker | 58 | 52 | left",
        "miner | Miner | 100 | 75 | left",
        "algorithm | Algorithmus | 95 | 75 | left",
        "hardware | Hardware | 82 | 68 | left",
        "hashrate | Hashrate | 92 | 72 | right",
        "power | W | 58 | 48 | right",
        "price | Kurs € | 85 | 65 | right",
        "network | Netzwerk H/s | 108 | 80 | right",
        "reward | Blockbelohnung | 102 | 78 | right",
        "block_time | Blockzeit | 78 | 62 | right",
        "first_block | Erster Block Ø | 112 | 86 | right",
        "probability | Chance im Zeitraum | 118 | 90 | right",
        "profit_odds | Gewinnchance im Zeitraum | 118 | 90 | right",
        "buy_factor | Faktor ggü. Kauf | 112 | 86 | right",
        "daily_result | Ergebnis €/Tag | 108 | 82 | right",
        "data_status | Datenstand | 220 | 115 | left",
        "info | Info | 70 | 58 | left",
        "buy | Kauf/Markt | 88 | 70 | left",
    };
    // The table has 19 columns; the index must return each one by key and hold no others.
    std::vector<std::string> in_order, by_key;
    for (const auto& column : mc::COLUMNS) in_order.push_back(column_line(column));
    for (const auto& line : expected)
        by_key.push_back(column_line(mc::COLUMN_BY_KEY.at(line.substr(0, line.find(' ')))));
    EXPECT_EQ(in_order, expected);
    EXPECT_EQ(by_key, expected);
    EXPECT_EQ(mc::COLUMN_BY_KEY.size(), expected.size());
    // The default view hides seven columns: ticker, hardware, price, network, reward, block time
    // and profit odds.
    EXPECT_EQ(mc::DEFAULT_VISIBLE_COLUMNS,
              (std::vector<std::string>{"coin", "miner", "algorithm", "hashrate", "power",
                                        "first_block", "probability", "buy_factor", "daily_result",
                                        "data_status", "info", "buy"}));
}

// P(N ≥ k) for a Poisson count with mean m.
double at_least(int k, double m) {
    // term starts at P(N = 0) = e^−m, and each step turns P(N = n) into P(N = n+1) by multiplying
    // by m/(n+1). below collects P(N < k), so k = 0 gives 1.
    double term = std::exp(-m), below = 0;
    for (int n = 0; n < k; ++n) {
        below += term;
        term *= m / (n + 1);
    }
    return 1 - below;
}

TEST(MinerComparison, ProfitOddsColumnNeedsTheCoinsSwing) {
    // 60 kH/s of Monero's 3 GH/s: 0.0144 blocks a day, 5.256 in 365 days. Electricity
    // (157.68 €) and hardware (500 €) need 8 blocks at 90 €, or 7 with a 10 % yearly trend
    // (the price then ends at 150·e^0.1 €). Without a swing the count alone decides.
    MiningInputs strong = common_inputs();
    // Only the selected xmr row uses 60 kH/s; every other row keeps the common inputs.
    strong.miner_hashrate_hs = 6e4;
    NetworkSnapshot ltc = xmr_snapshot();
    ltc.coin = "ltc";
    struct Case {
        double drift;
        int blocks;
    };
    // Zero volatility for xmr leaves the block count as the only chance, so the profit chance must
    // equal the Poisson tail for the needed blocks.
    for (const Case c : {Case{0.0, 8}, Case{0.1, 7}}) {
        SCOPED_TRACE(c.drift);
        const auto rows =
            build_comparison_rows({.profiles = PROFILES,
                                   .catalog = CATALOG,
                                   .snapshots = {{"xmr", xmr_snapshot()}, {"ltc", ltc}},
                                   .common_inputs = common_inputs(),
                                   .selected = SelectedCoin{"xmr", strong, {}, ""},
                                   .volatilities = {{"xmr", 0.0}, {"btc", 0.5}},
                                   .drift = c.drift});
        const auto& xmr = row_of(rows, "xmr");
        ASSERT_TRUE(xmr.profit_probability.has_value());
        EXPECT_NEAR(*xmr.profit_probability, at_least(c.blocks, 0.0144 * 365), 1e-9);
        // Shown as a German percentage with three decimals, followed by the horizon in days.
        EXPECT_EQ(xmr.display_value("profit_odds"),
                  german_number(*xmr.profit_probability * 100, 3) + " % / 365 T");
        EXPECT_EQ(xmr.sort_value("profit_odds"), SortValue(*xmr.profit_probability));
        // The note gives swing and trend in percent per year with one decimal.
        EXPECT_EQ(xmr.profit_odds_note, "Modellrechnung mit Kursschwankung 0 % p. a. und Trend " +
                                            german_number(c.drift * 100, 1) + " % p. a.");
    }

    // A computed row without a swing, a row without data (its swing is of no use) and a horizon
    // the model does not take.
    MiningInputs long_run = common_inputs();
    long_run.horizon_days = 4000;
    // The same checks run under a one-year horizon and a 4000-day horizon.
    for (const MiningInputs& inputs : {common_inputs(), long_run}) {
        const auto rows =
            build_comparison_rows({.profiles = PROFILES,
                                   .catalog = CATALOG,
                                   .snapshots = {{"xmr", xmr_snapshot()}, {"ltc", ltc}},
                                   .common_inputs = inputs,
                                   .volatilities = {{"xmr", 0.6}, {"btc", 0.5}}});
        // btc has a volatility but no data, so its note is NO_LIVE_SOURCE rather than a swing
        // message.
        const auto& btc = row_of(rows, "btc");
        EXPECT_EQ(btc.display_value("profit_odds"), "–");
        EXPECT_EQ(btc.sort_value("profit_odds"), std::nullopt);
        EXPECT_EQ(btc.profit_odds_note, mc::NO_LIVE_SOURCE);
        // ltc is computed from its snapshot but has no volatility entry, so it gets no profit
        // chance.
        const auto& litecoin = row_of(rows, "ltc");
        ASSERT_TRUE(litecoin.result.has_value());
        EXPECT_EQ(litecoin.display_value("profit_odds"), "–");
        EXPECT_EQ(litecoin.profit_odds_note,
                  "Keine Kursschwankung für diesen Coin bekannt; ohne sie gibt es keine "
                  "Gewinnchance.");
        const auto& xmr = row_of(rows, "xmr");
        // With volatility 0.6 xmr gets a value for one year, but not past the 3650-day limit.
        if (inputs.horizon_days == 365) {
            EXPECT_TRUE(xmr.profit_probability.has_value());
        } else {
            EXPECT_EQ(xmr.display_value("profit_odds"), "–");
            EXPECT_EQ(xmr.profit_odds_note,
                      "Die Gewinnchance wird für Betrachtungszeiträume bis zu 3650 Tagen "
                      "berechnet.");
        }
    }
}

TEST(MinerComparison, AnEmptyCatalogIsRefusedInsteadOfReadFromDisk) {
    const std::vector<CoinCatalogEntry> none;
    // An empty catalog raises std::invalid_argument.
    EXPECT_THROW(build_comparison_rows({.profiles = PROFILES,
                                        .catalog = none,
                                        .snapshots = {},
                                        .common_inputs = common_inputs()}),
                 std::invalid_argument);
}

TEST(MinerComparison, UnknownHashrateUnitIsRejected) {
    // Profile units must match exactly, unlike the case-insensitive GPU report parser: lower-case
    // th/s is refused, and so is a number with two commas.
    CoinProfile odd = builtin_profiles().front();
    odd.default_hashrate_unit = "th/s";
    EXPECT_THROW(profile_hashrate(odd), InvalidValueError);
    odd.default_hashrate_unit = "TH/s";
    odd.default_hashrate = "1,2,3";
    EXPECT_THROW(profile_hashrate(odd), InvalidValueError);
}

// A value paired with its expected cell text.
struct FormatCase {
    double value;
    std::string shown;
};

TEST(MinerComparison, WaitingTimeEdges) {
    const double year = 365.2425;
    // Below one day the text is in minutes or hours, from one day up to below 365 in days, then in
    // years; 0.0001 days is 0.144 minutes, shown as 0,1 min. 364.96 rounds to 365 yet stays in
    // days, and 999.96 years rounds to 1.000 before thousands start. From 1e9 years on the text is
    // scientific with two decimals, and negative, infinite or NaN values show a dash.
    const FormatCase cases[] = {
        {0, "0 min"},
        {0.0001, "0,1 min"},
        {1.0 / 24, "1 h"},
        {0.5, "12 h"},
        {1, "1 Tage"},
        {364.96, "365 Tage"},
        {365, "1 Jahre"},
        {400, "1,1 Jahre"},
        {999.96 * year, "1.000 Jahre"},
        {1234.5 * year, "1,23 Tsd. Jahre"},
        {1000 * year, "1 Tsd. Jahre"},
        {2.5e6 * year, "2,5 Mio. Jahre"},
        {1e6 * year, "1 Mio. Jahre"},
        {1e9 * year, "1.00e+09 Jahre"},
        {3.21e9 * year, "3.21e+09 Jahre"},
        {-1, "–"},
        {INF, "–"},
        {std::nan(""), "–"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_duration_days(c.value, DurationStyle::Table), c.shown) << c.value;
}

// A row carrying a hand-made result, to reach the cell formats directly.
MinerComparisonRow row_with(double probability, double factor, double daily_result) {
    MinerComparisonRow row;
    row.horizon_days = 365;
    MiningResult result;
    result.probability_first_block_over_horizon = probability;
    result.mining_coin_ratio_vs_direct = factor;
    result.operating_result_eur_per_day = daily_result;
    row.result = result;
    return row;
}

TEST(MinerComparison, ProbabilityFactorAndResultEdges) {
    // Probabilities show as percentages. Small ones keep enough decimals to show a nonzero digit
    // down to 0,000001 %, and anything smaller switches to scientific notation with two decimals.
    // Zero stays a plain 0, and larger values use up to three decimals.
    const FormatCase probabilities[] = {
        {0, "0 % / 365 T"},
        {5e-9, "5.00e-07 % / 365 T"},
        {2.5e-5, "0,0025 % / 365 T"},
        {1e-8, "0,000001 % / 365 T"},
        {9.99e-9, "9.99e-07 % / 365 T"},
        {1, "100 % / 365 T"},
        {0.12346, "12,346 % / 365 T"},
        {INF, "–"},
    };
    for (const auto& c : probabilities)
        EXPECT_EQ(row_with(c.value, 1, 0).display_value("probability"), c.shown) << c.value;

    // Factors below 0.0001 switch to scientific notation with two decimals. Others use up to four
    // decimals with German grouping, so 12345.67891 becomes 12.345,6789 and 0.00012345 becomes
    // 0,0001.
    const FormatCase factors[] = {
        {0, "0×"},
        {3.2e-5, "3.20e-05×"},
        {0.00012345, "0,0001×"},
        {0.0001, "0,0001×"},
        {9.99e-5, "9.99e-05×"},
        {12345.67891, "12.345,6789×"},
        {1.5, "1,5×"},
        {INF, "–"},
    };
    for (const auto& c : factors)
        EXPECT_EQ(row_with(0, c.value, 0).display_value("buy_factor"), c.shown) << c.value;

    // Euro results keep up to four decimals, drop trailing zeros and keep the minus of a value
    // that rounds to zero.
    const FormatCase results[] = {
        {-0.00001, "-0 €"},    {1234567.891, "1.234.567,891 €"},
        {0.00015, "0,0001 €"},  // a decimal tie, but the double lies just below it
        {0.03125, "0,0312 €"},  // exact binary ties go to the even digit
        {0.09375, "0,0938 €"}, {-1234.5, "-1.234,5 €"},
    };
    for (const auto& c : results)
        EXPECT_EQ(row_with(0, 1, c.value).display_value("daily_result"), c.shown) << c.value;
    // Sorting uses the unrounded value, not the displayed -0.
    EXPECT_EQ(row_with(0, 1, -0.00001).sort_value("daily_result"), SortValue(-0.00001));

    // NaN cannot be ordered: its cell sorts like one without value.
    const auto not_a_number = row_with(std::nan(""), std::nan(""), std::nan(""));
    for (const char* key : {"probability", "buy_factor", "daily_result"})
        EXPECT_FALSE(not_a_number.sort_value(key).has_value()) << key;

    // A row without a result still formats its raw fields. Network is scientific with three
    // decimals, price and reward are German numbers, and power has one decimal with thousands
    // dots.
    MinerComparisonRow numbers;
    numbers.network_hashrate_hs = 6.1234e20;
    numbers.price_eur = 6.25;
    numbers.block_reward_coin = 6.25;
    numbers.power_watts = 1234567.891;
    EXPECT_EQ(numbers.display_value("network"), "6.123e+20");
    EXPECT_EQ(numbers.display_value("price"), "6,25");
    EXPECT_EQ(numbers.display_value("reward"), "6,25");
    EXPECT_EQ(numbers.display_value("power"), "1.234.567,9");
}

}  // namespace
}  // namespace tarvelo
