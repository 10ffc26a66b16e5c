#include "core/mining_core.h"

#include "common/errors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo {

namespace {

void require_positive(double value, const char* label) {
    // Signs only: a NaN passes on, as callers filter non-finite values themselves.
    if (value <= 0) throw InvalidValueError(std::string(label) + " muss größer als 0 sein.");
}

}  // namespace

MiningResult calculate_mining(const NetworkSnapshot& snapshot, const MiningInputs& inputs,
                              const std::vector<double>& scenario_factors) {
    require_positive(snapshot.price_eur, "Coin-Kurs");
    require_positive(snapshot.network_hashrate_hs, "Netzwerk-Hashrate");
    require_positive(snapshot.block_reward_coin, "Blockbelohnung");
    require_positive(snapshot.block_time_seconds, "Blockzeit");
    require_positive(inputs.miner_hashrate_hs, "Miner-Hashrate");
    require_positive(inputs.power_watts, "Leistungsaufnahme");
    if (inputs.electricity_eur_per_kwh < 0)
        throw InvalidValueError("Der Strompreis darf nicht negativ sein.");
    if (inputs.hardware_cost_eur < 0 || inputs.hardware_residual_eur < 0)
        throw InvalidValueError("Hardwarewerte dürfen nicht negativ sein.");
    if (inputs.horizon_days <= 0)
        throw InvalidValueError("Der Betrachtungszeitraum muss mindestens einen Tag umfassen.");

    constexpr double inf = std::numeric_limits<double>::infinity();
    MiningResult r;
    const double blocks_per_day = SECONDS_PER_DAY / snapshot.block_time_seconds;
    const double share = inputs.miner_hashrate_hs / snapshot.network_hashrate_hs;
    r.coins_per_day = share * blocks_per_day * snapshot.block_reward_coin;
    r.gross_revenue_eur_per_day = r.coins_per_day * snapshot.price_eur;
    const double kwh_per_day = inputs.power_watts * 24 / 1000;
    r.electricity_cost_eur_per_day = kwh_per_day * inputs.electricity_eur_per_kwh;
    r.operating_result_eur_per_day = r.gross_revenue_eur_per_day - r.electricity_cost_eur_per_day;
    r.electricity_break_even_eur_per_kwh = r.gross_revenue_eur_per_day / kwh_per_day;
    const double days = static_cast<double>(inputs.horizon_days);
    r.coins_over_horizon = r.coins_per_day * days;
    r.electricity_cost_over_horizon_eur = r.electricity_cost_eur_per_day * days;
    r.total_cash_outlay_eur = inputs.hardware_cost_eur + r.electricity_cost_over_horizon_eur;
    const double net_hardware_cost =
        std::max(0.0, inputs.hardware_cost_eur - inputs.hardware_residual_eur);
    r.effective_cost_per_coin_eur =
        r.coins_over_horizon > 0
            ? (net_hardware_cost + r.electricity_cost_over_horizon_eur) / r.coins_over_horizon
            : inf;
    r.direct_purchase_coins = r.total_cash_outlay_eur / snapshot.price_eur;
    r.mining_coin_ratio_vs_direct =
        r.direct_purchase_coins > 0 ? r.coins_over_horizon / r.direct_purchase_coins : inf;
    r.expected_first_block_days = snapshot.block_time_seconds / share / SECONDS_PER_DAY;
    r.median_first_block_days = std::log(2.0) * r.expected_first_block_days;
    r.percentile_95_first_block_days = -std::log(0.05) * r.expected_first_block_days;
    r.expected_blocks_over_horizon = days / r.expected_first_block_days;
    r.probability_first_block_over_horizon = -std::expm1(-r.expected_blocks_over_horizon);
    r.full_block_reward_coin = snapshot.block_reward_coin;

    r.scenarios.reserve(scenario_factors.size());
    for (double factor : scenario_factors) {
        if (factor < 0) throw InvalidValueError("Kursfaktoren dürfen nicht negativ sein.");
        ScenarioResult s;
        s.factor = factor;
        s.future_coin_price_eur = snapshot.price_eur * factor;
        s.mined_value_eur =
            r.coins_over_horizon * s.future_coin_price_eur + inputs.hardware_residual_eur;
        s.direct_purchase_value_eur = r.direct_purchase_coins * s.future_coin_price_eur;
        s.mining_result_eur = s.mined_value_eur - r.total_cash_outlay_eur;
        s.direct_purchase_result_eur = s.direct_purchase_value_eur - r.total_cash_outlay_eur;
        r.scenarios.push_back(s);
    }
    return r;
}

double hashrate_factor(std::string_view unit) {
    for (const HashrateUnit& u : HASHRATE_UNITS)
        if (u.name == unit) return u.factor;
    throw InvalidValueError("Die Hashrate-Einheit „" + std::string(unit) + "“ ist unbekannt.");
}

double electricity_cost_per_hour(double power_watts, double price_per_kwh) {
    return power_watts / 1000.0 * price_per_kwh;
}

}  // namespace tarvelo
