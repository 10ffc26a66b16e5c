#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

inline constexpr double SECONDS_PER_DAY = 86400.0;
inline const std::vector<double> DEFAULT_SCENARIO_FACTORS{0.1, 1.0, 10.0, 100.0};

// One coin's network and market state.
struct NetworkSnapshot {
    std::string coin;
    std::string algorithm;
    double price_eur = 0.0;
    double network_hashrate_hs = 0.0;
    double block_reward_coin = 0.0;
    double block_time_seconds = 0.0;
    std::string fetched_at;      // ISO 8601 with offset; empty for manual values
    std::string source_summary;  // German one-line description of the sources
};

// The user's machine and costs.
struct MiningInputs {
    double miner_hashrate_hs = 0.0;
    double power_watts = 0.0;
    double electricity_eur_per_kwh = 0.0;
    double hardware_cost_eur = 0.0;
    double hardware_residual_eur = 0.0;
    std::int64_t horizon_days = 365;
};

struct ScenarioResult {
    double factor = 0.0;
    double future_coin_price_eur = 0.0;
    double mined_value_eur = 0.0;
    double direct_purchase_value_eur = 0.0;
    double mining_result_eur = 0.0;
    double direct_purchase_result_eur = 0.0;
};

struct MiningResult {
    double coins_per_day = 0.0;
    double gross_revenue_eur_per_day = 0.0;
    double electricity_cost_eur_per_day = 0.0;
    double operating_result_eur_per_day = 0.0;
    double electricity_break_even_eur_per_kwh = 0.0;
    double coins_over_horizon = 0.0;
    double electricity_cost_over_horizon_eur = 0.0;
    double total_cash_outlay_eur = 0.0;
    double effective_cost_per_coin_eur = 0.0;
    double direct_purchase_coins = 0.0;
    double mining_coin_ratio_vs_direct = 0.0;
    double expected_blocks_over_horizon = 0.0;
    double expected_first_block_days = 0.0;
    double median_first_block_days = 0.0;
    double percentile_95_first_block_days = 0.0;
    double probability_first_block_over_horizon = 0.0;
    double full_block_reward_coin = 0.0;
    std::vector<ScenarioResult> scenarios;
};

struct HashrateUnit {
    std::string_view name;
    double factor;  // to H/s
};

// The units a hashrate is entered in, in the order they are offered.
inline constexpr std::array<HashrateUnit, 5> HASHRATE_UNITS{{
    {"H/s", 1.0},
    {"kH/s", 1e3},
    {"MH/s", 1e6},
    {"GH/s", 1e9},
    {"TH/s", 1e12},
}};

// The factor to H/s of a unit name, compared exactly; InvalidValueError for any other name.
double hashrate_factor(std::string_view unit);

// What running at `power_watts` costs in one hour at `price_per_kwh` (any currency). No range
// check: a negative power gives a negative cost.
double electricity_cost_per_hour(double power_watts, double price_per_kwh);

// Expected values of solo mining under a snapshot held constant. Pure; throws
// InvalidValueError with a German message on invalid input.
MiningResult calculate_mining(
    const NetworkSnapshot& snapshot, const MiningInputs& inputs,
    const std::vector<double>& scenario_factors = DEFAULT_SCENARIO_FACTORS);

}  // namespace tarvelo
