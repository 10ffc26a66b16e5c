#include "reports/calculation_report.h"

#include "common/errors.h"
#include "common/german_numbers.h"
#include "common/numbers.h"
#include "common/text.h"
#include "core/electricity_price.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace tarvelo {

namespace {

constexpr std::size_t LABEL_WIDTH = 34;

// Label padded to the report's value column, then the value.
std::string value_line(std::string_view label, std::string_view value) {
    std::string line(label);
    const std::size_t n = code_point_count(label);
    if (n < LABEL_WIDTH) line.append(LABEL_WIDTH - n, ' ');
    return line + std::string(value);
}

std::string euro(double value) { return format_number(value) + " €"; }

std::string duration(double days) { return format_duration_days(days, DurationStyle::Report); }

std::string scenario_line(const ScenarioResult& s) {
    return fmt::format("{:>5.1f}×   {:>12} €   {:>14} €   {:>18} €   {:>14} €", s.factor,
                       format_number(s.future_coin_price_eur), format_number(s.mined_value_eur),
                       format_number(s.direct_purchase_value_eur),
                       format_number(s.mining_result_eur));
}

}  // namespace

NetworkSnapshot snapshot_from_texts(const SnapshotTexts& texts) {
    NetworkSnapshot s;
    s.coin = texts.coin;
    s.algorithm = trim(texts.algorithm);
    if (s.algorithm.empty()) s.algorithm = "Unbekannt";
    s.price_eur = parse_number(texts.price, "Coin-Kurs");
    s.network_hashrate_hs = parse_number(texts.network_hashrate, "Netzwerk-Hashrate");
    s.block_reward_coin = parse_number(texts.block_reward, "Blockbelohnung");
    s.block_time_seconds = parse_number(texts.block_time, "Blockzeit");
    s.source_summary = texts.source;
    return s;
}

MiningInputs inputs_from_texts(const InputTexts& texts) {
    const double factor = hashrate_factor(texts.hashrate_unit);
    MiningInputs inputs;
    inputs.miner_hashrate_hs = parse_number(texts.hashrate, "Hashrate") * factor;
    inputs.power_watts = parse_number(texts.power, "Leistungsaufnahme");
    inputs.electricity_eur_per_kwh =
        price_per_kwh(texts.electricity_price, texts.electricity_unit, "EUR");
    inputs.hardware_cost_eur = parse_number(texts.hardware_cost, "Hardwarekosten");
    inputs.hardware_residual_eur = parse_number(texts.hardware_residual, "Hardware-Restwert");
    inputs.horizon_days = parse_whole_number(texts.horizon, "Zeitraum");
    return inputs;
}

std::string coin_comparison_text(double ratio) {
    if (ratio >= 1.0) return format_fixed(ratio, 3) + "× so viele Coins wie Direktkauf";
    return "Direktkauf liefert " + format_fixed(1.0 / ratio, 2) + "× so viele Coins";
}

std::string calculation_report(const NetworkSnapshot& snapshot, const MiningInputs& inputs,
                               const MiningResult& r, const CoinProfile* profile,
                               std::string_view unit_text, bool power_measured) {
    const std::string unit(unit_text);
    const double break_even = price_from_per_kwh(r.electricity_break_even_eur_per_kwh, unit, "EUR");
    const double used = price_from_per_kwh(inputs.electricity_eur_per_kwh, unit, "EUR");
    const std::string equals(74, '=');
    const std::string hyphens(74, '-');
    std::vector<std::string> lines{
        snapshot.coin + " · " + snapshot.algorithm,
        equals,
        "Hardwareklasse: " + (profile ? profile->hardware_class : std::string("benutzerdefiniert")),
        "Modell: Solo-Mining – Erwartungswerte; tatsächlich 0 oder volle Blockbelohnung",
        value_line("Coins pro Tag:", format_number(r.coins_per_day, 12)),
        value_line("Bruttoertrag pro Tag:", euro(r.gross_revenue_eur_per_day)),
        value_line("Verwendeter Strompreis:", format_flexible_number(used) + " " + unit),
        value_line("Stromkosten pro Tag:", euro(r.electricity_cost_eur_per_day)),
        value_line("Betriebsergebnis pro Tag:", euro(r.operating_result_eur_per_day)),
        value_line("Strom-Break-even:", format_flexible_number(break_even) + " " + unit),
        "",
        value_line("Betrachtungszeitraum:", std::to_string(inputs.horizon_days) + " Tage"),
        value_line("Geminte Coins:", format_number(r.coins_over_horizon, 12)),
        value_line("Stromkosten im Zeitraum:", euro(r.electricity_cost_over_horizon_eur)),
        value_line("Gesamter Geldabfluss:", euro(r.total_cash_outlay_eur)),
        value_line("Effektive Kosten je Coin:", euro(r.effective_cost_per_coin_eur)),
        value_line("Direktkauf-Coins für den Einsatz:", format_number(r.direct_purchase_coins, 12)),
        value_line("Coinvergleich:", coin_comparison_text(r.mining_coin_ratio_vs_direct)),
        "",
        "ERSTER VOLLSTÄNDIGER BLOCK",
        hyphens,
        value_line("Belohnung je Treffer:",
                   format_number(r.full_block_reward_coin, 12) + " " + snapshot.coin),
        value_line("Erwartete Wartezeit:", duration(r.expected_first_block_days)),
        value_line("Median (50-%-Chance):", duration(r.median_first_block_days)),
        value_line("95-%-Chance bis:", duration(r.percentile_95_first_block_days)),
        value_line("Trefferchance im Zeitraum:",
                   format_number(r.probability_first_block_over_horizon * 100.0, 8) + " %"),
        value_line("Erwartete volle Blöcke:", format_number(r.expected_blocks_over_horizon, 12)),
        "",
        "KURSSZENARIEN",
        hyphens,
        "Faktor   Coin-Kurs       Mining-Endwert   Direktkauf-Endwert   Mining-Ergebnis",
    };
    // A measured power stands just before the price it is paid at.
    if (power_measured) {
        const auto price = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Verwendeter Strompreis:");
        });
        lines.insert(price, value_line("Leistungsaufnahme (gemessen):",
                                       format_flexible_number(inputs.power_watts) + " W"));
    }
    for (const ScenarioResult& s : r.scenarios) lines.push_back(scenario_line(s));
    lines.insert(
        lines.end(),
        {"", "WICHTIG", "Die Rechnung hält Netzwerkleistung und Blockbelohnung",
         "konstant. Sie ist eine transparente Momentaufnahme, keine Gewinnzusage.",
         "Solo-Mining kennt keine angesparte Mindestpaketgröße: Ein gültiger Block bringt die "
         "volle Protokollbelohnung, andernfalls zunächst 0.",
         profile ? profile->calculation_note
                 : std::string("Algorithmus, Hashrate und Protokollwerte müssen fachlich "
                               "zusammenpassen."),
         "Leistungsaufnahme möglichst am gesamten Rechner an der Steckdose messen."});
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

Calculation calculate_form(const SnapshotTexts& snapshot_texts, const InputTexts& input_texts) {
    Calculation calculation;
    calculation.snapshot = snapshot_from_texts(snapshot_texts);
    calculation.inputs = inputs_from_texts(input_texts);
    const NetworkSnapshot& snapshot = calculation.snapshot;
    const MiningInputs& inputs = calculation.inputs;
    calculation.result = calculate_mining(snapshot, inputs);
    calculation.horizon_days = inputs.horizon_days;
    // Typed values ("Benutzerdefiniert") have no profile.
    calculation.report = calculation_report(
        snapshot, inputs, calculation.result, find_profile_by_name(snapshot.coin),
        trim(input_texts.electricity_unit), input_texts.power_measured);
    return calculation;
}

std::string hourly_cost_note(std::string_view power, std::string_view electricity_price,
                             std::string_view electricity_unit) {
    try {
        const double watts = parse_number(power, "Leistung");
        const double price = price_per_kwh(electricity_price, electricity_unit, "EUR");
        return "Geschätzte Stromkosten bei dieser Leistung: " +
               format_number(electricity_cost_per_hour(watts, price), 4) + " € pro Stunde";
    } catch (const InvalidValueError&) {
        return "Geschätzte Stromkosten: Eingaben prüfen";
    }
}

}  // namespace tarvelo
