#include "reports/miner_comparison.h"

#include "common/errors.h"
#include "common/german_numbers.h"
#include "common/numbers.h"
#include "common/text.h"
#include "core/profit_odds.h"
#include "miners/miner_adapters.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace tarvelo {

namespace miner_comparison {

const std::vector<ColumnSpec> COLUMNS{
    {"coin", "Coin", "Name des Proof-of-Work-Coins. Anklicken sortiert alphabetisch.", 130, 85,
     ColumnAnchor::left},
    {"ticker", "Ticker", "Kurzzeichen des Coins. Anklicken sortiert alphabetisch.", 58, 52,
     ColumnAnchor::left},
    {"miner", "Miner", "Von der App verwendetes externes Minerprogramm.", 100, 75,
     ColumnAnchor::left},
    {"algorithm", "Algorithmus", "Mining-Algorithmus des Coin-Profils.", 95, 75,
     ColumnAnchor::left},
    {"hardware", "Hardware", "Typische Hardwareklasse des Profils.", 82, 68, ColumnAnchor::left},
    {"hashrate", "Hashrate",
     "Beim ausgewählten Coin der aktuelle Eingabewert, sonst der Profil-Referenzwert.", 92, 72,
     ColumnAnchor::right},
    {"power", "W", "Für die Vergleichsrechnung verwendete Leistungsaufnahme des Rechners in Watt.",
     58, 48, ColumnAnchor::right},
    {"price", "Kurs €", "Aktuell geladener Coin-Kurs in Euro.", 85, 65, ColumnAnchor::right},
    {"network", "Netzwerk H/s", "Aktuell geladene gesamte Netzwerk-Hashrate in Hashes pro Sekunde.",
     108, 80, ColumnAnchor::right},
    {"reward", "Blockbelohnung",
     "Für die Rechnung verwendete vollständige Coin-Belohnung eines Blocks.", 102, 78,
     ColumnAnchor::right},
    {"block_time", "Blockzeit", "Mittlere Zeit des Netzwerks zwischen zwei Blöcken.", 78, 62,
     ColumnAnchor::right},
    {"first_block", "Erster Block Ø",
     "Statistisch erwartete mittlere Wartezeit bis zum ersten vollständigen Solo-Block. Kein "
     "Terminversprechen.",
     112, 86, ColumnAnchor::right},
    {"probability", "Chance im Zeitraum",
     "Wahrscheinlichkeit für mindestens einen vollständigen Solo-Block im eingestellten "
     "Zeitraum.",
     118, 90, ColumnAnchor::right},
    {"profit_odds", "Gewinnchance im Zeitraum",
     "Modellrechnung: Wahrscheinlichkeit, solo am Ende des eingestellten Zeitraums nach Strom- und "
     "Hardwarekosten im Plus zu sein, mit zufälligen Blockfunden und dem Kurs als Zufallspfad mit "
     "der Kursschwankung des Coins. Keine Anlageberatung.",
     118, 90, ColumnAnchor::right},
    {"buy_factor", "Faktor ggü. Kauf",
     "Erwartete Mining-Coins geteilt durch direkt gekaufte Coins beim gleichen Geldabfluss.", 112,
     86, ColumnAnchor::right},
    {"daily_result", "Ergebnis €/Tag",
     "Erwarteter Tagesertrag abzüglich Stromkosten, ohne sichere Gewinnaussage.", 108, 82,
     ColumnAnchor::right},
    {"data_status", "Datenstand",
     "Quelle, Eingabegrundlage oder Grund für eine nicht mögliche Berechnung.", 220, 115,
     ColumnAnchor::left},
    {"info", "Info", "Offizielle Informationsseite beziehungsweise neutrale Coin-Übersicht.", 70,
     58, ColumnAnchor::left},
    {"buy", "Kauf/Markt", "Anbieterneutrale CoinGecko-Marktübersicht; löst keinen Kauf aus.", 88,
     70, ColumnAnchor::left},
};

const std::map<std::string, ColumnSpec, std::less<>> COLUMN_BY_KEY = [] {
    std::map<std::string, ColumnSpec, std::less<>> map;
    for (const auto& column : COLUMNS) map.emplace(column.key, column);
    return map;
}();

const std::vector<std::string> DEFAULT_VISIBLE_COLUMNS{
    "coin",        "miner",      "algorithm",    "hashrate",    "power", "first_block",
    "probability", "buy_factor", "daily_result", "data_status", "info",  "buy",
};

namespace {

CoinLinks links(std::string_view info_url, std::string_view coingecko_id) {
    return {std::string(info_url),
            fmt::format("{}/en/coins/{}#markets", COINGECKO_WEB, coingecko_id)};
}

}  // namespace

const std::map<std::string, CoinLinks, std::less<>> COIN_LINKS{
    {"btc", links("https://bitcoin.org/", "bitcoin")},
    {"xmr", links("https://getmonero.org/", "monero")},
    {"ltc", links("https://litecoin.org/", "litecoin")},
    {"doge", links("https://dogecoin.com/", "dogecoin")},
    {"rvn", links("https://ravencoin.org/", "ravencoin")},
    {"etc", links("https://ethereumclassic.org/", "ethereum-classic")},
    {"erg", links("https://ergoplatform.org/", "ergo")},
    {"ethw", links(fmt::format("{}/en/coins/ethereumpow", COINGECKO_WEB), "ethereumpow")},
    {"cfx", links("https://confluxnetwork.org/", "conflux")},
    {"firo", links("https://firo.org/", "firo")},
    {"zano", links("https://zano.org/", "zano")},
};

}  // namespace miner_comparison

namespace {

namespace mc = miner_comparison;

const std::string DASH = "–";

std::string probability_text(std::optional<double> probability, std::int64_t horizon_days) {
    if (!probability || !std::isfinite(*probability)) return DASH;
    const double percent = *probability * 100;
    std::string rendered;
    if (percent == 0)
        rendered = "0";
    else if (percent < 1e-6)
        rendered = fmt::format("{:.2e}", percent);
    else if (percent < 0.01)
        rendered = german_number(percent, 6);
    else
        rendered = german_number(percent, 3);
    return fmt::format("{} % / {} T", rendered, horizon_days);
}

std::string factor_text(std::optional<double> factor) {
    if (!factor || !std::isfinite(*factor)) return DASH;
    if (*factor == 0) return "0×";
    if (*factor < 0.0001) return fmt::format("{:.2e}×", *factor);
    return german_number(*factor, 4) + "×";
}

std::string optional_number(std::optional<double> value, int decimals, std::string_view unit = "") {
    if (!value) return DASH;
    return german_number(*value, decimals) + std::string(unit);
}

// A NaN cannot be ordered, so it counts as a cell without value.
std::optional<SortValue> number_key(std::optional<double> value) {
    if (!value || std::isnan(*value)) return std::nullopt;
    return SortValue(*value);
}

std::optional<SortValue> text_key(std::string_view text) { return SortValue(casefold(text)); }

template <typename Field>
std::optional<double> result_value(const std::optional<MiningResult>& result, Field field) {
    if (!result) return std::nullopt;
    return (*result).*field;
}

[[noreturn]] void unknown_column(std::string_view key) {
    throw LookupError("Die Tabellenspalte „" + std::string(key) + "“ ist unbekannt.",
                      std::string(key));
}

double read_number(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    const auto value = read_decimal(trim(text));
    if (!value) throw InvalidValueError("Die Referenzhashrate „" + text + "“ ist keine Zahl.");
    return *value;
}

struct ProfitChance {
    std::optional<double> probability;
    std::string note;
};

// The solo probability of profit at the horizon for a row that could be calculated.
ProfitChance profit_chance(const NetworkSnapshot& snapshot, const MiningInputs& inputs,
                           std::optional<double> volatility, double drift) {
    if (!volatility)
        return {std::nullopt,
                "Keine Kursschwankung für diesen Coin bekannt; ohne sie gibt es keine "
                "Gewinnchance."};
    try {
        const ProfitOddsInputs in = profit_odds_inputs(snapshot, inputs, *volatility, drift);
        validate_profit_odds_inputs(in);
        return {probability_net_above(in, MiningMode::solo, in.horizon_days),
                fmt::format("Modellrechnung mit Kursschwankung {} % p. a. und Trend {} % p. a.",
                            format_flexible_number(*volatility * 100, 1),
                            format_flexible_number(drift * 100, 1))};
    } catch (const InvalidValueError& e) {
        return {std::nullopt, e.what()};
    }
}

}  // namespace

std::pair<double, std::string> profile_hashrate(const CoinProfile& profile) {
    const double factor = hashrate_factor(profile.default_hashrate_unit);
    return {read_number(profile.default_hashrate) * factor,
            profile.default_hashrate + " " + profile.default_hashrate_unit};
}

std::vector<MinerComparisonRow> build_comparison_rows(const ComparisonRequest& request) {
    if (request.catalog.empty())
        throw std::invalid_argument("build_comparison_rows needs the loaded coin catalog");
    const auto& [profiles, catalog, snapshots, common_inputs, errors, selected, volatilities,
                 drift] = request;
    std::vector<MinerComparisonRow> rows;
    rows.reserve(profiles.size());
    for (const CoinProfile& profile : profiles) {
        auto [hashrate_hs, hashrate_text] = profile_hashrate(profile);
        MiningInputs inputs = common_inputs;
        inputs.miner_hashrate_hs = hashrate_hs;
        std::string basis(mc::PROFILE_BASIS);
        std::optional<NetworkSnapshot> snapshot;
        if (const auto it = snapshots.find(profile.key); it != snapshots.end())
            snapshot = it->second;

        if (selected && profile.key == selected->key) {
            inputs = selected->inputs;
            hashrate_hs = inputs.miner_hashrate_hs;
            hashrate_text = selected->hashrate_text.empty()
                                ? format_general(hashrate_hs, 6) + " H/s"
                                : selected->hashrate_text;
            basis = mc::SELECTED_BASIS;
            if (selected->snapshot) snapshot = selected->snapshot;
        }

        std::string error;
        if (const auto it = errors.find(profile.key); it != errors.end()) error = it->second;
        std::optional<MiningResult> result;
        if (snapshot) {
            try {
                result = calculate_mining(*snapshot, inputs);
            } catch (const InvalidValueError& e) {
                error = e.what();
            }
        } else if (error.empty()) {
            error = mc::NO_LIVE_SOURCE;
        }

        const auto link = mc::COIN_LINKS.find(profile.key);
        const CoinLinks links = link != mc::COIN_LINKS.end()
                                    ? link->second
                                    : CoinLinks{std::string(mc::COINGECKO_WEB) + "/",
                                                std::string(mc::COINGECKO_WEB) + "/"};

        MinerComparisonRow row;
        row.key = profile.key;
        row.coin = profile.name;
        row.ticker = profile.ticker;
        row.miner = adapter_for_coin(profile.key, catalog).display_name;
        row.algorithm = profile.algorithm;
        row.hardware = profile.hardware_class;
        row.hashrate_text = std::move(hashrate_text);
        row.hashrate_hs = hashrate_hs;
        row.power_watts = inputs.power_watts;
        row.horizon_days = inputs.horizon_days;
        if (snapshot) {
            row.price_eur = snapshot->price_eur;
            row.network_hashrate_hs = snapshot->network_hashrate_hs;
            row.block_reward_coin = snapshot->block_reward_coin;
            row.block_time_seconds = snapshot->block_time_seconds;
            row.source_summary = snapshot->source_summary;
        }
        if (result) {
            const auto swing = volatilities.find(profile.key);
            auto [probability, note] = profit_chance(
                *snapshot, inputs,
                swing != volatilities.end() ? std::optional(swing->second) : std::nullopt, drift);
            row.profit_probability = probability;
            row.profit_odds_note = std::move(note);
        } else {
            row.profit_odds_note = error;
        }
        row.data_status = result ? "Berechnet · " + basis : "Nicht berechenbar · " + error;
        row.result = std::move(result);
        row.input_basis = std::move(basis);
        row.info_url = links.info_url;
        row.market_url = links.market_url;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string MinerComparisonRow::display_value(std::string_view column) const {
    if (column == "coin") return coin;
    if (column == "ticker") return ticker;
    if (column == "miner") return miner;
    if (column == "algorithm") return algorithm;
    if (column == "hardware") return hardware;
    if (column == "hashrate") return hashrate_text;
    if (column == "power") return german_number(power_watts, 1);
    if (column == "price") return optional_number(price_eur, 6);
    if (column == "network") {
        if (!network_hashrate_hs || *network_hashrate_hs == 0) return DASH;
        return fmt::format("{:.3e}", *network_hashrate_hs);
    }
    if (column == "reward") return optional_number(block_reward_coin, 8);
    if (column == "block_time") return optional_number(block_time_seconds, 2, " s");
    if (column == "first_block") {
        const auto days = result_value(result, &MiningResult::expected_first_block_days);
        return days ? format_duration_days(*days, DurationStyle::Table) : DASH;
    }
    if (column == "probability")
        return probability_text(
            result_value(result, &MiningResult::probability_first_block_over_horizon),
            horizon_days);
    if (column == "profit_odds") return probability_text(profit_probability, horizon_days);
    if (column == "buy_factor")
        return factor_text(result_value(result, &MiningResult::mining_coin_ratio_vs_direct));
    if (column == "daily_result")
        return optional_number(result_value(result, &MiningResult::operating_result_eur_per_day), 4,
                               " €");
    if (column == "data_status") return data_status;
    if (column == "info") return "Öffnen";
    if (column == "buy") return "Märkte";
    unknown_column(column);
}

std::optional<SortValue> MinerComparisonRow::sort_value(std::string_view column) const {
    if (column == "coin") return text_key(coin);
    if (column == "ticker") return text_key(ticker);
    if (column == "miner") return text_key(miner);
    if (column == "algorithm") return text_key(algorithm);
    if (column == "hardware") return text_key(hardware);
    if (column == "hashrate") return number_key(hashrate_hs);
    if (column == "power") return number_key(power_watts);
    if (column == "price") return number_key(price_eur);
    if (column == "network") return number_key(network_hashrate_hs);
    if (column == "reward") return number_key(block_reward_coin);
    if (column == "block_time") return number_key(block_time_seconds);
    if (column == "first_block")
        return number_key(result_value(result, &MiningResult::expected_first_block_days));
    if (column == "probability")
        return number_key(
            result_value(result, &MiningResult::probability_first_block_over_horizon));
    if (column == "profit_odds") return number_key(profit_probability);
    if (column == "buy_factor")
        return number_key(result_value(result, &MiningResult::mining_coin_ratio_vs_direct));
    if (column == "daily_result")
        return number_key(result_value(result, &MiningResult::operating_result_eur_per_day));
    if (column == "data_status") return text_key(data_status);
    if (column == "info") return text_key(info_url);
    if (column == "buy") return text_key(market_url);
    unknown_column(column);
}

Record MinerComparisonRow::as_record(const std::vector<std::string>& keys) const {
    Record record;
    record.reserve(keys.size());
    for (const auto& key : keys) {
        const auto column = mc::COLUMN_BY_KEY.find(key);
        if (column == mc::COLUMN_BY_KEY.end()) unknown_column(key);
        record.emplace_back(column->second.title, display_value(key));
    }
    return record;
}

}  // namespace tarvelo
