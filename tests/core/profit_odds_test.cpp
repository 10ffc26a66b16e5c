#include "core/profit_odds.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tarvelo {
namespace {

// The same model sampled directly: a seeded Monte Carlo of net(day), as independent of the
// exact sums as possible.
struct Sampled {
    double probability;
    double p05, p50, p95;
};

Sampled monte_carlo(const ProfitOddsInputs& in, MiningMode mode, int day, int paths,
                    std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    const double tau = day / 365.0;
    const double mean_blocks = in.blocks_per_day * day;
    std::poisson_distribution<long long> poisson(std::max(mean_blocks, 1e-300));
    const double costs = in.electricity_eur_per_day * day + in.hardware_net_cost_eur;
    std::vector<double> nets(static_cast<std::size_t>(paths));
    int above = 0;
    for (auto& net : nets) {
        const double blocks = mode == MiningMode::solo ? static_cast<double>(poisson(random))
                                                       : (1.0 - in.pool_fee) * mean_blocks;
        const double price =
            in.price_eur * std::exp((in.drift - in.volatility * in.volatility / 2.0) * tau +
                                    in.volatility * std::sqrt(tau) * normal(random));
        net = blocks * in.block_reward_coin * price - costs;
        above += net > 0.0;
    }
    const auto quantile = [&](double level) {
        const auto k = static_cast<std::size_t>(std::ceil(level * paths)) - 1;
        std::nth_element(nets.begin(), nets.begin() + static_cast<std::ptrdiff_t>(k), nets.end());
        return nets[k];
    };
    return {static_cast<double>(above) / paths, quantile(0.05), quantile(0.50), quantile(0.95)};
}

struct Case {
    std::string name;
    double expected_blocks_per_year;  // λ·365
    double block_value_eur;           // R·S₀, with R = 1
    double electricity_eur_per_day;
    double hardware_net_cost_eur;
    double volatility, drift, pool_fee;
    int horizon_days;
    int paths = 1'000'000;
};

ProfitOddsInputs inputs_of(const Case& c) {
    ProfitOddsInputs in;
    in.blocks_per_day = c.expected_blocks_per_year / 365.0;
    in.block_reward_coin = 1.0;
    in.price_eur = c.block_value_eur;
    in.electricity_eur_per_day = c.electricity_eur_per_day;
    in.hardware_net_cost_eur = c.hardware_net_cost_eur;
    in.volatility = c.volatility;
    in.drift = c.drift;
    in.pool_fee = c.pool_fee;
    in.horizon_days = c.horizon_days;
    return in;
}

class ProfitOddsAgainstMonteCarlo : public ::testing::TestWithParam<Case> {};

// 10^6 paths: the sampled probability's standard error is at most 0.05 percentage points, a
// quarter of the agreement asked for, and a sampled 5 or 95 % quantile of a log-normal with a
// spread of 0.7 is off by about 0.15 %. The widest spread samples twice as many paths.
TEST_P(ProfitOddsAgainstMonteCarlo, ProbabilityAndQuantilesAgree) {
    const Case& c = GetParam();
    const ProfitOddsInputs in = inputs_of(c);
    const ProfitOdds odds = calculate_profit_odds(in);
    const int paths = c.paths;
    std::uint64_t seed = 20261215;
    for (const MiningMode mode : {MiningMode::solo, MiningMode::pool}) {
        const ModeOdds& exact = mode == MiningMode::solo ? odds.solo : odds.pool;
        SCOPED_TRACE(mode == MiningMode::solo ? "solo" : "pool");
        const Sampled sampled = monte_carlo(in, mode, c.horizon_days, paths, ++seed);
        EXPECT_NEAR(exact.probability_profit_at_horizon, sampled.probability, 0.002);
        const double costs = c.electricity_eur_per_day * c.horizon_days + c.hardware_net_cost_eur;
        // Within 1 % of the value, or of the costs where the value is near zero.
        const auto close = [&](double exact_q, double sampled_q) {
            return std::fabs(exact_q - sampled_q) <=
                   0.01 * std::max(std::fabs(exact_q), std::fabs(costs));
        };
        EXPECT_PRED2(close, exact.net_eur_p05, sampled.p05);
        EXPECT_PRED2(close, exact.net_eur_p50, sampled.p50);
        EXPECT_PRED2(close, exact.net_eur_p95, sampled.p95);
    }
    // And one day inside the horizon, for the curve.
    const int day = std::max(1, c.horizon_days / 3);
    EXPECT_NEAR(odds.solo.curve[static_cast<std::size_t>(day - 1)],
                monte_carlo(in, MiningMode::solo, day, paths, ++seed).probability, 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfitOddsAgainstMonteCarlo,
    ::testing::Values(
        // name, λ·365, R·S₀, c, K − V, σ, μ, f, days
        Case{"MoneroCpu", 0.5, 90.0, 0.5, 0.0, 0.68, 0.0, 0.01, 365},
        Case{"TinyRate", 1e-9, 1e6, 0.2, 100.0, 0.6, 0.0, 0.01, 365},
        Case{"HugeRate", 1e7, 1e-4, 2.5, 0.0, 0.5, 0.0, 0.01, 365},
        Case{"NoPriceSwing", 10.0, 100.0, 2.0, 500.0, 0.0, 0.0, 0.01, 365},
        Case{"NoPriceSwingWithDrift", 50.0, 30.0, 2.0, 200.0, 0.0, 0.3, 0.02, 365},
        Case{"HighVolatility", 50.0, 30.0, 2.0, 200.0, 1.2, 0.0, 0.01, 365, 2'000'000},
        Case{"NegativeDrift", 50.0, 30.0, 2.0, 200.0, 0.7, -0.6, 0.01, 365},
        Case{"ResidualAboveCost", 2.0, 200.0, 1.0, -300.0, 0.8, 0.0, 0.01, 365},
        Case{"ResidualCoversEverything", 3.0, 200.0, 1.0, -1000.0, 0.8, 0.0, 0.01, 365},
        Case{"PoolWithoutFee", 200.0, 12.0, 5.0, 300.0, 0.6, 0.1, 0.0, 730},
        Case{"PoolTakesEverything", 200.0, 12.0, 5.0, 300.0, 0.6, 0.1, 1.0, 180},
        Case{"ShortHorizon", 1000.0, 2.0, 4.0, 50.0, 0.9, 0.0, 0.01, 7}),
    [](const auto& info) { return info.param.name; });

// Solo without price swings: profit needs more than (costs / block value) blocks, so P is a
// Poisson tail computed here term by term.
TEST(ProfitOddsTest, WithoutPriceSwingsSoloIsAPoissonTail) {
    ProfitOddsInputs in;
    in.blocks_per_day = 10.0 / 365.0;
    in.block_reward_coin = 2.0;
    in.price_eur = 50.0;  // 100 EUR a block
    in.electricity_eur_per_day = 2.0;
    in.hardware_net_cost_eur = 500.0;
    in.volatility = 0.0;
    for (const int day : {1, 100, 250, 365}) {
        SCOPED_TRACE(day);
        const double m = in.blocks_per_day * day;
        const double costs = 2.0 * day + 500.0;
        double at_most = 0.0, term = std::exp(-m);
        for (int k = 0; k * 100.0 <= costs; ++k, term *= m / k) at_most += term;
        EXPECT_NEAR(probability_net_above(in, MiningMode::solo, day), 1.0 - at_most, 2e-12);
    }
    // 1230 EUR of costs at day 365: the median outcome is the 10th block's worth short of them.
    const double median = net_quantile(in, MiningMode::solo, 365, 0.5);
    EXPECT_NEAR(median, 10 * 100.0 - 1230.0, 1e-6);
}

// A horizon of about one block: with costs below one block's worth, profit is "at least one
// block, worth more than the costs at the day's price".
TEST(ProfitOddsTest, OneBlockHorizonByHand) {
    ProfitOddsInputs in;
    in.blocks_per_day = 1.0 / 30.0;  // one expected block in 30 days
    in.block_reward_coin = 1.0;
    in.price_eur = 100.0;
    in.electricity_eur_per_day = 1.0;  // 30 EUR by day 30
    in.hardware_net_cost_eur = 50.0;   // 80 EUR of costs in all
    in.volatility = 0.0;
    // The sums leave at most 1e-12 of the Poisson weight out.
    EXPECT_NEAR(probability_net_above(in, MiningMode::solo, 30), 1.0 - std::exp(-1.0), 1e-12);

    in.volatility = 0.8;
    const double tau = 30.0 / 365.0, a = -0.32 * tau, b = 0.8 * std::sqrt(tau);
    double expected = 0.0, weight = std::exp(-1.0);
    for (int n = 1; n < 30; ++n) {
        weight /= n;
        const double z = (std::log(80.0 / (n * 100.0)) - a) / b;
        expected += weight * 0.5 * std::erfc(z / std::sqrt(2.0));
    }
    EXPECT_NEAR(probability_net_above(in, MiningMode::solo, 30), expected, 1e-12);
    // The 5 % quantile: no block at all (e^-1 ≈ 37 % of the outcomes), so exactly the costs lost.
    EXPECT_EQ(net_quantile(in, MiningMode::solo, 30, 0.05), -80.0);
}

// The pool's revenue grows evenly; without price swings its chance jumps from 0 to 1 on the day
// revenue overtakes the costs.
TEST(ProfitOddsTest, PoolWithoutPriceSwingsStepsAtTheBreakEvenDay) {
    ProfitOddsInputs in;
    in.blocks_per_day = 0.5;
    in.block_reward_coin = 1.0;
    in.price_eur = 10.0;
    in.pool_fee = 0.2;                 // 4 EUR a day after the fee
    in.electricity_eur_per_day = 1.5;  // 2.5 EUR a day left over
    in.hardware_net_cost_eur = 251.0;  // paid back after 100.4 days
    in.volatility = 0.0;
    in.horizon_days = 365;
    const ProfitOdds odds = calculate_profit_odds(in);
    ASSERT_TRUE(odds.pool.break_even_day.has_value());
    EXPECT_EQ(*odds.pool.break_even_day, 101);
    for (int day = 1; day <= 365; ++day)
        ASSERT_EQ(odds.pool.curve[static_cast<std::size_t>(day - 1)], day >= 101 ? 1.0 : 0.0)
            << day;
    // Every quantile is the one certain outcome.
    EXPECT_NEAR(odds.pool.net_eur_p05, 365 * 2.5 - 251.0, 1e-6);
    EXPECT_NEAR(odds.pool.net_eur_p95, 365 * 2.5 - 251.0, 1e-6);
}

// Many blocks: the product evaluates only every few block counts where the terms are smooth; a
// plain sum over every count must give the same.
TEST(ProfitOddsTest, ManyBlocksAgreeWithTheSumOverEveryCount) {
    const auto every_count = [](double m, double costs, double block_value, double a, double b) {
        const double mode = std::floor(m);
        const double mode_weight = std::exp(mode * std::log(m) - m - std::lgamma(mode + 1.0));
        const auto term = [&](double n) {
            if (n <= 0.0) return 0.0;
            const double z = (std::log(costs / (n * block_value)) - a) / b;
            return 0.5 * std::erfc(z / std::sqrt(2.0));
        };
        double sum = mode_weight * term(mode), total = mode_weight, p = mode_weight;
        for (double n = mode + 1.0; p > 1e-20; n += 1.0) {
            p *= m / n;
            sum += p * term(n);
            total += p;
        }
        p = mode_weight;
        for (double n = mode - 1.0; n >= 0.0 && p > 1e-20; n -= 1.0) {
            p *= (n + 1.0) / m;
            sum += p * term(n);
            total += p;
        }
        return sum / total;
    };
    for (const double per_day : {5.0, 400.0, 3e4}) {
        for (const double volatility : {0.05, 0.3, 1.2}) {
            for (const int day : {1, 30, 365}) {
                ProfitOddsInputs in;
                in.blocks_per_day = per_day;
                in.block_reward_coin = 1.0;
                in.price_eur = 0.01;
                in.volatility = volatility;
                in.drift = 0.1;
                const double m = per_day * day, tau = day / 365.0;
                const double a = (0.1 - volatility * volatility / 2.0) * tau;
                const double b = volatility * std::sqrt(tau);
                for (const double share : {0.9, 1.0, 1.05}) {
                    SCOPED_TRACE(::testing::Message() << m << " blocks, sigma " << volatility
                                                      << ", costs " << share << " of the mean");
                    in.electricity_eur_per_day = share * per_day * 0.01;
                    const double costs = in.electricity_eur_per_day * day;
                    EXPECT_NEAR(probability_net_above(in, MiningMode::solo, day),
                                every_count(m, costs, 0.01, a, b), 1e-12);
                }
            }
        }
    }
}

TEST(ProfitOddsTest, ChanceRisesWithHashrateAndFallsWithElectricityPrice) {
    ProfitOddsInputs base;
    base.block_reward_coin = 0.6;
    base.price_eur = 150.0;
    base.hardware_net_cost_eur = 200.0;
    base.volatility = 0.7;
    base.drift = 0.0;
    for (const MiningMode mode : {MiningMode::solo, MiningMode::pool}) {
        for (const double electricity : {0.0, 0.5, 2.0}) {
            double previous = -1.0;
            for (double per_year = 0.01; per_year < 2e4; per_year *= 3.0) {
                ProfitOddsInputs in = base;
                in.electricity_eur_per_day = electricity;
                in.blocks_per_day = per_year / 365.0;
                const double p = probability_net_above(in, mode, 365);
                EXPECT_GE(p, previous - 1e-12) << per_year << " blocks a year";
                previous = p;
            }
        }
        for (const double per_year : {0.3, 5.0, 300.0}) {
            double previous = 2.0;
            for (double electricity = 0.0; electricity < 50.0; electricity += 0.7) {
                ProfitOddsInputs in = base;
                in.electricity_eur_per_day = electricity;
                in.blocks_per_day = per_year / 365.0;
                const double p = probability_net_above(in, mode, 365);
                EXPECT_LE(p, previous + 1e-12) << electricity << " EUR a day";
                previous = p;
            }
        }
    }
}

TEST(ProfitOddsTest, ZeroPriceAndNegativeCostsAreCertain) {
    ProfitOddsInputs in;
    in.blocks_per_day = 0.1;
    in.block_reward_coin = 1.0;
    in.price_eur = 0.0;
    in.electricity_eur_per_day = 1.0;
    in.hardware_net_cost_eur = 100.0;
    in.volatility = 0.5;
    in.horizon_days = 30;
    ProfitOdds odds = calculate_profit_odds(in);
    for (const ModeOdds* mode : {&odds.solo, &odds.pool}) {
        EXPECT_EQ(mode->probability_profit_at_horizon, 0.0);
        EXPECT_FALSE(mode->break_even_day.has_value());
        EXPECT_EQ(mode->break_even_search_days, BREAK_EVEN_SEARCH_DAYS);
        EXPECT_EQ(mode->net_eur_p05, -130.0);
        EXPECT_EQ(mode->net_eur_p95, -130.0);
    }
    // A residual value above everything spent: in profit whatever happens.
    in.hardware_net_cost_eur = -100.0;
    odds = calculate_profit_odds(in);
    EXPECT_EQ(odds.solo.probability_profit_at_horizon, 1.0);
    EXPECT_EQ(odds.solo.break_even_day, 1);
    EXPECT_EQ(odds.solo.net_eur_p50, 70.0);
}

TEST(ProfitOddsTest, ExtremeRatesStayWithinProbabilities) {
    ProfitOddsInputs in;
    in.block_reward_coin = 1.0;
    in.price_eur = 1.0;
    in.volatility = 0.6;
    in.horizon_days = 1;
    for (const double m : {1e-9, 1e-3, 1.0, 1e3, 1e5, 1e7}) {
        SCOPED_TRACE(m);
        in.blocks_per_day = m;
        in.electricity_eur_per_day = 0.9 * m;  // just below the expected revenue
        const double p = probability_net_above(in, MiningMode::solo, 1);
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 1.0);
        // At least one block is needed.
        EXPECT_LE(p, -std::expm1(-m) + 1e-12);
    }
    // The tiniest rate: the chance is the chance of one block worth enough, about 1e-9·P(S>0.9).
    in.blocks_per_day = 1e-9;
    in.electricity_eur_per_day = 0.0;
    in.hardware_net_cost_eur = 0.5;
    EXPECT_NEAR(probability_net_above(in, MiningMode::solo, 1) / 1e-9, 1.0, 1e-6);
}

TEST(ProfitOddsTest, GridScalesPriceGeometricallyAndElectricityEvenly) {
    ProfitOddsInputs in;
    in.blocks_per_day = 3.0 / 365.0;  // three blocks expected in the horizon
    in.block_reward_coin = 2.0;
    in.price_eur = 50.0;  // a block is worth 100 € today
    in.electricity_eur_per_day = 1.0;
    in.hardware_net_cost_eur = 150.0;
    in.horizon_days = 365;
    const ProfitOddsGridResult grid = profit_odds_grid(in);
    EXPECT_EQ(grid.horizon_days, 365);
    EXPECT_EQ(grid.price_eur, 50.0);
    EXPECT_EQ(grid.electricity_eur_per_day, 1.0);
    constexpr int own = PROFIT_ODDS_GRID_OWN_INDEX;
    EXPECT_EQ(grid.price_factors.front(), 0.25);
    EXPECT_EQ(grid.price_factors[own], 1.0);
    EXPECT_EQ(grid.price_factors.back(), 4.0);
    EXPECT_EQ(grid.electricity_factors.front(), 0.0);
    EXPECT_EQ(grid.electricity_factors[own], 1.0);
    EXPECT_EQ(grid.electricity_factors.back(), 2.0);
    for (int i = 1; i < PROFIT_ODDS_GRID_SIZE; ++i) {
        EXPECT_NEAR(grid.price_factors[i] / grid.price_factors[i - 1], std::pow(16.0, 0.1), 1e-12);
        EXPECT_NEAR(grid.electricity_factors[i] - grid.electricity_factors[i - 1], 0.2, 1e-12);
    }

    // Without price swings each cell is a Poisson tail, by hand: N blocks worth 100·f € must pay
    // 365·g € of electricity and the hardware.
    const auto poisson_above = [](double mean, double needed) {
        double p = std::exp(-mean), below = 0.0;
        for (int n = 0; n <= needed; ++n) {
            below += p;
            p *= mean / (n + 1);
        }
        return 1.0 - below;
    };
    for (int row = 0; row < PROFIT_ODDS_GRID_SIZE; ++row) {
        for (int column = 0; column < PROFIT_ODDS_GRID_SIZE; ++column) {
            SCOPED_TRACE(std::to_string(row) + "/" + std::to_string(column));
            const double costs = 365.0 * grid.electricity_factors[row] + 150.0;
            const double block = 100.0 * grid.price_factors[column];
            EXPECT_NEAR(grid.solo_probability[row][column],
                        poisson_above(3.0, std::floor(costs / block)), 1e-12);
        }
    }
    // The user's own cell is the horizon's figure of the calculation itself.
    in.volatility = 0.8;
    const ProfitOddsGridResult swinging = profit_odds_grid(in);
    EXPECT_EQ(swinging.solo_probability[own][own],
              calculate_profit_odds(in).solo.probability_profit_at_horizon);
    for (int row = 0; row < PROFIT_ODDS_GRID_SIZE; ++row)
        for (int column = 1; column < PROFIT_ODDS_GRID_SIZE; ++column) {
            EXPECT_GE(swinging.solo_probability[row][column] + 1e-12,
                      swinging.solo_probability[row][column - 1]);
            if (row > 0) {
                EXPECT_LE(swinging.solo_probability[row][column],
                          swinging.solo_probability[row - 1][column] + 1e-12);
            }
        }

    in.horizon_days = 0;
    EXPECT_THROW(profit_odds_grid(in), InvalidValueError);
}

TEST(ProfitOddsTest, RefusesInputsTheModelCannotTake) {
    ProfitOddsInputs valid;
    valid.blocks_per_day = 1.0;
    valid.block_reward_coin = 1.0;
    valid.price_eur = 1.0;
    valid.volatility = 0.5;
    const struct {
        void (*change)(ProfitOddsInputs&);
        const char* message;
    } cases[] = {
        {[](ProfitOddsInputs& in) { in.volatility = -0.01; },
         "Die Kursschwankung muss 0 % oder mehr betragen."},
        {[](ProfitOddsInputs& in) { in.drift = std::nan(""); },
         "Der Kurstrend muss eine endliche Zahl sein."},
        {[](ProfitOddsInputs& in) { in.pool_fee = 1.01; },
         "Die Poolgebühr muss zwischen 0 und 100 % liegen."},
        {[](ProfitOddsInputs& in) { in.horizon_days = 0; },
         "Der Betrachtungszeitraum muss mindestens einen Tag umfassen."},
        // One curve entry per day: a horizon of millions of days is refused, not allocated.
        {[](ProfitOddsInputs& in) { in.horizon_days = 3651; },
         "Die Gewinnchance wird für Betrachtungszeiträume bis zu 3650 Tagen berechnet."},
        {[](ProfitOddsInputs& in) { in.blocks_per_day = 1e7 / 365.0 * 1.001; },
         "Bei mehr als 10 Millionen erwarteten Blöcken im Betrachtungszeitraum wird keine "
         "Gewinnchance berechnet."},
    };
    for (const auto& c : cases) {
        ProfitOddsInputs in = valid;
        c.change(in);
        try {
            calculate_profit_odds(in);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Fast miners: the break-even search ends where the sums would pass 10 million blocks.
    ProfitOddsInputs fast = valid;
    fast.blocks_per_day = 1e7 / 400.0;
    fast.electricity_eur_per_day = 1e9;
    fast.horizon_days = 2;
    EXPECT_EQ(calculate_profit_odds(fast).solo.break_even_search_days, 400);
}

TEST(ProfitOddsTest, InputsFollowTheCalculation) {
    const NetworkSnapshot snapshot{"Monero", "RandomX", 150.0, 5e9, 0.6, 120.0, "", ""};
    MiningInputs inputs;
    inputs.miner_hashrate_hs = 5000.0;
    inputs.power_watts = 100.0;
    inputs.electricity_eur_per_kwh = 0.4;
    inputs.hardware_cost_eur = 300.0;
    inputs.hardware_residual_eur = 450.0;
    inputs.horizon_days = 90;
    const MiningResult result = calculate_mining(snapshot, inputs);
    const ProfitOddsInputs in = profit_odds_inputs(snapshot, inputs, 0.68, -0.1, 0.02);
    EXPECT_DOUBLE_EQ(in.blocks_per_day * in.block_reward_coin, result.coins_per_day);
    EXPECT_DOUBLE_EQ(in.electricity_eur_per_day, result.electricity_cost_eur_per_day);
    EXPECT_EQ(in.hardware_net_cost_eur, -150.0);
    EXPECT_EQ(in.horizon_days, 90);
    EXPECT_EQ(in.volatility, 0.68);
    EXPECT_EQ(in.drift, -0.1);
    EXPECT_EQ(in.pool_fee, 0.02);
}

}  // namespace
}  // namespace tarvelo
