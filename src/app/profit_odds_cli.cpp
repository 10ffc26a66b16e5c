#include "app/profit_odds_cli.h"

#include "app/option_parser.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "core/coin_profiles.h"
#include "data_sources/price_history.h"

#include <fmt/format.h>

#include <algorithm>

namespace tarvelo {

namespace {

const std::string TYPED_SOURCE = "eigene Angabe (--volatility-pct)";

// Probabilities as the user reads them: never "100 %" for a chance short of certainty.
std::string percent_text(double p) {
    if (p <= 0.0) return "0 %";
    if (p >= 1.0) return "100 %";
    if (p < 0.001) return "unter 0.1 %";
    if (p > 0.999) return "über 99.9 %";
    return format_fixed(p * 100.0, 1) + " %";
}

std::string break_even_text(const ModeOdds& odds) {
    if (odds.break_even_day) return fmt::format("ab Tag {}", *odds.break_even_day);
    if (odds.break_even_search_days == BREAK_EVEN_SEARCH_DAYS)
        return "nicht innerhalb von 10 Jahren";
    return fmt::format("nicht innerhalb von {} Tagen", odds.break_even_search_days);
}

std::string mode_lines(std::string_view mode, const ModeOdds& odds, int horizon) {
    std::string out;
    out += fmt::format("{}: im Plus nach {} Tagen mit {} Wahrscheinlichkeit\n", mode, horizon,
                       percent_text(odds.probability_profit_at_horizon));
    out += fmt::format("{}: mit mehr als 50 % Wahrscheinlichkeit im Plus {}\n", mode,
                       break_even_text(odds));
    out += fmt::format("{}: Ergebnis nach {} Tagen (5 % / 50 % / 95 %): {} / {} / {} EUR\n", mode,
                       horizon, format_fixed(odds.net_eur_p05, 2),
                       format_fixed(odds.net_eur_p50, 2), format_fixed(odds.net_eur_p95, 2));
    return out;
}

nlohmann::ordered_json mode_json(const ModeOdds& odds) {
    nlohmann::ordered_json j;
    j["probability_profit_at_horizon"] = odds.probability_profit_at_horizon;
    j["break_even_day"] =
        odds.break_even_day ? nlohmann::ordered_json(*odds.break_even_day) : nullptr;
    j["net_eur_p05"] = odds.net_eur_p05;
    j["net_eur_p50"] = odds.net_eur_p50;
    j["net_eur_p95"] = odds.net_eur_p95;
    auto curve = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < odds.curve.size(); ++i)
        curve.push_back({{"day", i + 1}, {"probability", odds.curve[i]}});
    j["curve"] = std::move(curve);
    return j;
}

}  // namespace

void add_profit_odds_options(OptionParser& parser) {
    parser.add({{"--profit-odds"},
                OptionKind::flag,
                "Wahrscheinlichkeit berechnen, im Plus zu sein, Solo und Pool im Vergleich "
                "(Modellrechnung)",
                "",
                {},
                std::nullopt});
    parser.add({{"--volatility-pct"},
                OptionKind::real,
                "Kursschwankung in Prozent pro Jahr (Standard: aus 365 Tagesschlusskursen des "
                "Kursdienstes; für custom und Coins ohne Kursdienst erforderlich)",
                "PROZENT",
                {},
                std::nullopt});
    parser.add({{"--drift-pct"},
                OptionKind::real,
                "erwarteter Kurstrend in Prozent pro Jahr (Standard: 0)",
                "PROZENT",
                {},
                "0.0"});
    parser.add({{"--pool-fee-pct"},
                OptionKind::real,
                "Poolgebühr in Prozent für den Poolvergleich (Standard: 1)",
                "PROZENT",
                {},
                "1.0"});
}

void check_profit_odds_options(const ParsedOptions& options) {
    if (!options.flag("profit-odds") || options.real("volatility-pct")) return;
    const std::string coin = *options.text("coin");
    if (coin == "custom")
        throw InvalidValueError(
            "--profit-odds benötigt für custom --volatility-pct, weil es für eigene Coins keinen "
            "Kursverlauf gibt.");
    const CoinProfile& profile = profile_by_key(coin);
    if (!profile.live_data_supported || !has_price_history(profile.key))
        throw InvalidValueError(
            fmt::format("--profit-odds benötigt für {} --volatility-pct, weil es für diesen Coin "
                        "keinen Kursverlauf gibt.",
                        profile.name));
}

ProfitOddsSection profit_odds_section(const AppContext& context, const ParsedOptions& options,
                                      const CalculationReport& report) {
    ProfitOddsSection section;
    section.drift_pct = *options.real("drift-pct");
    section.pool_fee_pct = *options.real("pool-fee-pct");
    ProfitOddsInputs inputs =
        profit_odds_inputs(report.snapshot, report.inputs, 0.0, section.drift_pct / 100.0,
                           section.pool_fee_pct / 100.0);
    section.horizon_days = inputs.horizon_days;
    validate_profit_odds_inputs(inputs);  // the typed values, before anything is fetched

    if (const auto typed = options.real("volatility-pct")) {
        section.volatility_pct = *typed;
        section.volatility_source = TYPED_SOURCE;
    } else {
        try {
            const VolatilityEstimate estimate =
                fetch_volatility(context, profile_by_key(*options.text("coin")).key);
            section.volatility_pct = estimate.volatility * 100.0;
            section.volatility_source = volatility_source_text(estimate);
        } catch (const NetworkDataError& e) {
            section.volatility_source = std::string("Kursschwankung nicht verfügbar: ") + e.what();
            return section;
        }
    }
    inputs.volatility = *section.volatility_pct / 100.0;
    section.odds = calculate_profit_odds(inputs);
    return section;
}

std::string profit_odds_text(const ProfitOddsSection& section) {
    std::string out = "\nGewinnchance (Modellrechnung, keine Prognose)\n";
    if (!section.odds || !section.volatility_pct) {
        out += section.volatility_source + "\n";
        out +=
            "Ohne Kursschwankung lässt sich die Gewinnchance nicht berechnen; mit "
            "--volatility-pct kann ein eigener Wert angegeben werden.\n";
        return out;
    }
    out += fmt::format("Schwankung {} % p. a., {}\n", format_general(*section.volatility_pct, 3),
                       section.volatility_source);
    out += fmt::format("Trend {} % p. a., Poolgebühr {} %\n", format_general(section.drift_pct, 6),
                       format_general(section.pool_fee_pct, 6));
    out += mode_lines("Solo", section.odds->solo, section.horizon_days);
    out += mode_lines("Pool", section.odds->pool, section.horizon_days);
    out +=
        "Pool nur zum Vergleich: dieselbe Hardware, Auszahlung je Anteil abzüglich der "
        "Poolgebühr; Tarvelo bereitet weiterhin nur Solo-Mining vor.\n";
    out +=
        "Modellannahmen: Blöcke werden zufällig gefunden (Poisson), der Kurs folgt einem "
        "Zufallspfad mit der angegebenen Schwankung und dem Trend, außer Strom, Hardware und "
        "im Pool der Poolgebühr fallen keine Kosten an; keine Anlageberatung.\n";
    return out;
}

nlohmann::ordered_json profit_odds_json(const ProfitOddsSection& section) {
    nlohmann::ordered_json j;
    j["volatility_pct"] =
        section.volatility_pct ? nlohmann::ordered_json(*section.volatility_pct) : nullptr;
    j["volatility_source"] = section.volatility_source;
    j["drift_pct"] = section.drift_pct;
    j["pool_fee_pct"] = section.pool_fee_pct;
    j["solo"] = section.odds ? mode_json(section.odds->solo) : nullptr;
    j["pool"] = section.odds ? mode_json(section.odds->pool) : nullptr;
    return j;
}

}  // namespace tarvelo
