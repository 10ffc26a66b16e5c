#pragma once

#include "core/coin_profiles.h"
#include "core/mining_core.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelo {

// The coin and network fields of the calculation form, each exactly as typed.
struct SnapshotTexts {
    std::string coin;
    std::string algorithm;
    std::string price;
    std::string network_hashrate;
    std::string block_reward;
    std::string block_time;
    std::string source;
};

// The rig and cost fields of the calculation form, each exactly as typed.
struct InputTexts {
    std::string hashrate;
    std::string hashrate_unit;
    std::string power;
    std::string electricity_price;
    std::string electricity_unit;
    std::string hardware_cost;
    std::string hardware_residual;
    std::string horizon;
    // The power was measured on this machine rather than estimated or typed.
    bool power_measured = false;
};

// The records the form describes, fields read in form order; the first invalid one throws
// InvalidValueError ("Coin-Kurs ist keine gültige Zahl.", the electricity price's own messages,
// "Zeitraum muss eine ganze Zahl sein."). Ranges are calculate_mining's business.
NetworkSnapshot snapshot_from_texts(const SnapshotTexts& texts);
MiningInputs inputs_from_texts(const InputTexts& texts);

// "0.154× so viele Coins wie Direktkauf" or "Direktkauf liefert 6.52× so viele Coins".
std::string coin_comparison_text(double mining_coin_ratio_vs_direct);

// The fixed-width report, lines joined by line feeds without a final one. `profile` is the coin's
// profile or null for typed values; `unit` is the electricity unit as typed, trimmed. A measured
// power gets a line of its own ("Leistungsaufnahme (gemessen):") before the electricity price.
std::string calculation_report(const NetworkSnapshot& snapshot, const MiningInputs& inputs,
                               const MiningResult& result, const CoinProfile* profile,
                               std::string_view unit, bool power_measured = false);

struct Calculation {
    // The records read from the form, for what builds on the same calculation.
    NetworkSnapshot snapshot;
    MiningInputs inputs;
    MiningResult result;
    std::int64_t horizon_days = 0;
    std::string report;
};

// The whole calculation of the form: records, result and report. Any invalid field or range
// throws InvalidValueError with the message for the status bar.
Calculation calculate_form(const SnapshotTexts& snapshot, const InputTexts& inputs);

// "Geschätzte Stromkosten bei dieser Leistung: 0,0487 € pro Stunde", or "Geschätzte
// Stromkosten: Eingaben prüfen" when the power or the price does not parse.
std::string hourly_cost_note(std::string_view power, std::string_view electricity_price,
                             std::string_view electricity_unit);

}  // namespace tarvelo
