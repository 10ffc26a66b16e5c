#pragma once

#include "core/mining_core.h"

#include <array>
#include <optional>
#include <vector>

namespace tarvelo {

// How likely the miner is to be in profit by day t.
//
// The model:
// - Blocks found by day t are Poisson with mean λ·t, λ = share of the network × blocks per day,
//   the same rate the calculation uses for coins per day.
// - The price is a geometric Brownian motion from today's price S₀ with yearly volatility σ and
//   yearly drift μ: S_t = S₀·exp((μ − σ²/2)·τ + σ·√τ·Z), τ = t/365, Z standard normal.
// - Mined coins are held and valued at the day-t price. Electricity costs c per day, the
//   hardware its net cost K − V (which may be zero or negative).
// - Solo: net(t) = N_t·R·S_t − c·t − (K − V).
// - Pool, paid per share, for comparison: net(t) = (1 − f)·λ·t·R·S_t − c·t − (K − V).
//
// P(net(t) > x) is a mixture over the block count of log-normal tails, summed exactly: the
// Poisson weights are walked outward from the mode until the weight left on both sides is
// provably below 1e-12. Quantiles bisect the same mixture's distribution function.

inline constexpr double DEFAULT_POOL_FEE = 0.01;
// Break-even days are looked for this far ahead; also the longest horizon.
inline constexpr int BREAK_EVEN_SEARCH_DAYS = 3650;
// Solo sums grow with √(λ·t); beyond this many expected blocks nothing is computed.
inline constexpr double MAX_EXPECTED_BLOCKS = 1e7;

struct ProfitOddsInputs {
    double blocks_per_day = 0.0;           // λ
    double block_reward_coin = 0.0;        // R
    double price_eur = 0.0;                // S₀
    double electricity_eur_per_day = 0.0;  // c
    double hardware_net_cost_eur = 0.0;    // K − V
    double volatility = 0.0;               // σ per year, as a fraction (0.68 for 68 %)
    double drift = 0.0;                    // μ per year, as a fraction
    double pool_fee = DEFAULT_POOL_FEE;    // f, 0 … 1
    int horizon_days = 365;
};

enum class MiningMode { solo, pool };

struct ModeOdds {
    double probability_profit_at_horizon = 0.0;
    // First day on which profit is more likely than not, looked for up to
    // break_even_search_days; empty when there is none.
    std::optional<int> break_even_day;
    int break_even_search_days = BREAK_EVEN_SEARCH_DAYS;
    // Quantiles of net(horizon) in euros.
    double net_eur_p05 = 0.0;
    double net_eur_p50 = 0.0;
    double net_eur_p95 = 0.0;
    std::vector<double> curve;  // P(net(t) > 0) for t = 1 … horizon, curve[t − 1]
};

struct ProfitOdds {
    ModeOdds solo;
    ModeOdds pool;
};

// The model's inputs for a calculation's snapshot and inputs (which calculate_mining accepts).
ProfitOddsInputs profit_odds_inputs(const NetworkSnapshot& snapshot, const MiningInputs& inputs,
                                    double volatility, double drift,
                                    double pool_fee = DEFAULT_POOL_FEE);

// Throws InvalidValueError with a German message for inputs the model cannot take.
void validate_profit_odds_inputs(const ProfitOddsInputs& inputs);

// Curves, quantiles and break-even days of both modes. Pure; validates first.
ProfitOdds calculate_profit_odds(const ProfitOddsInputs& inputs);

// P(net(day) > threshold_eur). `day` > 0 may be fractional. Does not validate.
double probability_net_above(const ProfitOddsInputs& inputs, MiningMode mode, double day,
                             double threshold_eur = 0.0);

// The smallest x with P(net(day) ≤ x) ≥ level, 0 < level < 1. Does not validate.
double net_quantile(const ProfitOddsInputs& inputs, MiningMode mode, double day, double level);

// The solo probability of profit at the horizon over a grid of prices and electricity prices:
// the price from a quarter to four times today's on a geometric scale (each column 16^(1/10),
// about 1.32 times the one before, so today's price sits in the middle column and halving and
// doubling look alike), the electricity price from zero to twice the user's in even steps.
inline constexpr int PROFIT_ODDS_GRID_SIZE = 11;
// Column and row of today's price and the user's electricity price.
inline constexpr int PROFIT_ODDS_GRID_OWN_INDEX = PROFIT_ODDS_GRID_SIZE / 2;

struct ProfitOddsGridResult {
    int horizon_days = 0;
    double price_eur = 0.0;                                           // today's, the middle column
    double electricity_eur_per_day = 0.0;                             // the user's, the middle row
    std::array<double, PROFIT_ODDS_GRID_SIZE> price_factors{};        // ¼ … 4
    std::array<double, PROFIT_ODDS_GRID_SIZE> electricity_factors{};  // 0 … 2
    // solo_probability[row][column]: row = electricity price, column = price.
    std::array<std::array<double, PROFIT_ODDS_GRID_SIZE>, PROFIT_ODDS_GRID_SIZE> solo_probability{};
};

// Pure and thread-safe, so a window may run it off its GUI thread; validates first.
ProfitOddsGridResult profit_odds_grid(const ProfitOddsInputs& inputs);

}  // namespace tarvelo
