#include "core/mining_core.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace tarvelo {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

NetworkSnapshot example_snapshot() { return {"Beispiel", "Test", 100.0, 1e9, 1.0, 100.0, "", ""}; }
MiningInputs example_inputs() { return {1e5, 100.0, 0.5, 500.0, 100.0, 100}; }

std::string error_of(const NetworkSnapshot& s, const MiningInputs& i,
                     const std::vector<double>& factors = DEFAULT_SCENARIO_FACTORS) {
    try {
        calculate_mining(s, i, factors);
    } catch (const InvalidValueError& e) {
        return e.what();
    }
    return "(kein Fehler)";
}

TEST(MiningCoreTest, WorkedExample) {
    const MiningResult r = calculate_mining(example_snapshot(), example_inputs());
    EXPECT_NEAR(r.coins_per_day, 0.0864, 1e-15);
    EXPECT_NEAR(r.gross_revenue_eur_per_day, 8.64, 1e-12);
    EXPECT_NEAR(r.electricity_cost_eur_per_day, 1.2, 1e-12);
    EXPECT_NEAR(r.operating_result_eur_per_day, 7.44, 1e-12);
    EXPECT_NEAR(r.electricity_break_even_eur_per_kwh, 3.6, 1e-12);
    EXPECT_NEAR(r.coins_over_horizon, 8.64, 1e-12);
    EXPECT_NEAR(r.electricity_cost_over_horizon_eur, 120.0, 1e-10);
    EXPECT_NEAR(r.total_cash_outlay_eur, 620.0, 1e-10);
    EXPECT_NEAR(r.effective_cost_per_coin_eur, 520.0 / 8.64, 1e-10);
    EXPECT_NEAR(r.effective_cost_per_coin_eur, 60.185, 1e-3);
    EXPECT_NEAR(r.direct_purchase_coins, 6.2, 1e-12);
    EXPECT_NEAR(r.mining_coin_ratio_vs_direct, 1.39355, 1e-5);
    EXPECT_NEAR(r.expected_first_block_days, 11.574, 1e-3);
    EXPECT_NEAR(r.median_first_block_days, 8.0225, 1e-4);
    EXPECT_NEAR(r.percentile_95_first_block_days, 34.673, 1e-3);
    EXPECT_NEAR(r.expected_blocks_over_horizon, 8.64, 1e-12);
    EXPECT_NEAR(r.probability_first_block_over_horizon, 0.999823, 1e-6);
    EXPECT_EQ(r.full_block_reward_coin, 1.0);

    ASSERT_EQ(r.scenarios.size(), 4u);
    const struct {
        double factor, price, mined, direct, mining_result, direct_result;
    } expected[] = {{0.1, 10.0, 186.4, 62.0, -433.6, -558.0},
                    {1.0, 100.0, 964.0, 620.0, 344.0, 0.0},
                    {10.0, 1000.0, 8740.0, 6200.0, 8120.0, 5580.0},
                    {100.0, 10000.0, 86500.0, 62000.0, 85880.0, 61380.0}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].factor);
        const ScenarioResult& s = r.scenarios[i];
        EXPECT_EQ(s.factor, expected[i].factor);
        EXPECT_NEAR(s.future_coin_price_eur, expected[i].price, 1e-9);
        EXPECT_NEAR(s.mined_value_eur, expected[i].mined, 1e-8);
        EXPECT_NEAR(s.direct_purchase_value_eur, expected[i].direct, 1e-8);
        EXPECT_NEAR(s.mining_result_eur, expected[i].mining_result, 1e-8);
        EXPECT_NEAR(s.direct_purchase_result_eur, expected[i].direct_result, 1e-8);
    }
}

TEST(MiningCoreTest, FollowsTheStatedOrderOfOperations) {
    // Bit-exact against the same steps written out, so output texts stay byte-stable.
    const NetworkSnapshot s{"X", "Y", 137.31, 3.3e9, 0.6, 120.0, "", ""};
    const MiningInputs in{5123.0, 65.0, 0.31, 150.0, 20.0, 365};
    const MiningResult r = calculate_mining(s, in);
    const double share = in.miner_hashrate_hs / s.network_hashrate_hs;
    const double coins = share * (86400 / s.block_time_seconds) * s.block_reward_coin;
    const double kwh = in.power_watts * 24 / 1000;
    EXPECT_EQ(r.coins_per_day, coins);
    EXPECT_EQ(r.electricity_break_even_eur_per_kwh, coins * s.price_eur / kwh);
    EXPECT_EQ(r.expected_first_block_days, s.block_time_seconds / share / 86400);
    EXPECT_EQ(r.median_first_block_days, std::log(2.0) * r.expected_first_block_days);
    EXPECT_EQ(r.percentile_95_first_block_days, -std::log(0.05) * r.expected_first_block_days);
    EXPECT_EQ(r.expected_blocks_over_horizon, 365.0 / r.expected_first_block_days);
}

TEST(MiningCoreTest, TinyProbabilityKeepsFullPrecision) {
    // One day, and a rate of 1e-12 blocks per day.
    const NetworkSnapshot s{"X", "Y", 1.0, 1e12, 1.0, 86400.0, "", ""};
    const MiningInputs in{1.0, 1.0, 0.0, 0.0, 0.0, 1};
    const MiningResult r = calculate_mining(s, in);
    const double lambda = r.expected_blocks_over_horizon;
    EXPECT_DOUBLE_EQ(lambda, 1e-12);
    EXPECT_EQ(r.probability_first_block_over_horizon, -std::expm1(-lambda));
    EXPECT_NEAR(r.probability_first_block_over_horizon, 1e-12, 1e-24);
    const double naive = 1.0 - std::exp(-lambda);
    EXPECT_GT(std::fabs(naive - 1e-12) / 1e-12, 1e-5);  // wrong in the fifth significant digit
}

TEST(MiningCoreTest, ZeroElectricityAndHardwareGiveInfiniteRatio) {
    MiningInputs in = example_inputs();
    in.electricity_eur_per_kwh = 0.0;
    in.hardware_cost_eur = 0.0;
    in.hardware_residual_eur = 0.0;
    const MiningResult r = calculate_mining(example_snapshot(), in);
    EXPECT_EQ(r.total_cash_outlay_eur, 0.0);
    EXPECT_EQ(r.direct_purchase_coins, 0.0);
    EXPECT_EQ(r.mining_coin_ratio_vs_direct, inf);
    EXPECT_EQ(r.effective_cost_per_coin_eur, 0.0);
}

TEST(MiningCoreTest, ResidualAbovePurchasePrice) {
    MiningInputs in = example_inputs();
    in.hardware_cost_eur = 100.0;
    in.hardware_residual_eur = 300.0;
    const MiningResult r = calculate_mining(example_snapshot(), in, {1.0});
    EXPECT_NEAR(r.effective_cost_per_coin_eur, 120.0 / 8.64, 1e-12);  // net hardware cost 0
    EXPECT_NEAR(r.total_cash_outlay_eur, 220.0, 1e-10);               // full purchase price
    EXPECT_NEAR(r.scenarios[0].mined_value_eur, 864.0 + 300.0, 1e-9);
}

TEST(MiningCoreTest, MinerFasterThanTheNetwork) {
    MiningInputs in = example_inputs();
    in.miner_hashrate_hs = 4e9;
    const MiningResult r = calculate_mining(example_snapshot(), in);
    EXPECT_LT(r.expected_first_block_days * 86400, 100.0);
    EXPECT_NEAR(r.coins_per_day, 4 * 864.0, 1e-9);
    EXPECT_NEAR(r.probability_first_block_over_horizon, 1.0, 1e-12);
}

TEST(MiningCoreTest, ScenarioFactorLists) {
    const auto only_zero = calculate_mining(example_snapshot(), example_inputs(), {0.0});
    ASSERT_EQ(only_zero.scenarios.size(), 1u);
    EXPECT_EQ(only_zero.scenarios[0].mined_value_eur, 100.0);
    EXPECT_EQ(only_zero.scenarios[0].direct_purchase_value_eur, 0.0);
    EXPECT_TRUE(calculate_mining(example_snapshot(), example_inputs(), {}).scenarios.empty());
    EXPECT_EQ(error_of(example_snapshot(), example_inputs(), {1.0, -1.0}),
              "Kursfaktoren dürfen nicht negativ sein.");
}

TEST(MiningCoreTest, ValidationMessagesInOrder) {
    struct Case {
        const char* what;
        std::function<void(NetworkSnapshot&, MiningInputs&)> change;
        std::string message;
    };
    const std::vector<Case> cases{
        {"price and hashrate zero",
         [](auto& s, auto&) { s.price_eur = 0, s.network_hashrate_hs = 0; },
         "Coin-Kurs muss größer als 0 sein."},
        {"network hashrate", [](auto& s, auto&) { s.network_hashrate_hs = -1; },
         "Netzwerk-Hashrate muss größer als 0 sein."},
        {"block reward", [](auto& s, auto&) { s.block_reward_coin = 0; },
         "Blockbelohnung muss größer als 0 sein."},
        {"block time", [](auto& s, auto&) { s.block_time_seconds = 0; },
         "Blockzeit muss größer als 0 sein."},
        {"miner hashrate", [](auto&, auto& i) { i.miner_hashrate_hs = 0; },
         "Miner-Hashrate muss größer als 0 sein."},
        {"power", [](auto&, auto& i) { i.power_watts = -5; },
         "Leistungsaufnahme muss größer als 0 sein."},
        {"electricity", [](auto&, auto& i) { i.electricity_eur_per_kwh = -0.01; },
         "Der Strompreis darf nicht negativ sein."},
        {"hardware cost", [](auto&, auto& i) { i.hardware_cost_eur = -1; },
         "Hardwarewerte dürfen nicht negativ sein."},
        {"residual", [](auto&, auto& i) { i.hardware_residual_eur = -1; },
         "Hardwarewerte dürfen nicht negativ sein."},
        {"horizon zero", [](auto&, auto& i) { i.horizon_days = 0; },
         "Der Betrachtungszeitraum muss mindestens einen Tag umfassen."},
        {"power before horizon", [](auto&, auto& i) { i.power_watts = 0, i.horizon_days = 0; },
         "Leistungsaufnahme muss größer als 0 sein."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkSnapshot s = example_snapshot();
        MiningInputs in = example_inputs();
        c.change(s, in);
        EXPECT_EQ(error_of(s, in), c.message);
    }
    MiningInputs one_day = example_inputs();
    one_day.horizon_days = 1;
    EXPECT_EQ(error_of(example_snapshot(), one_day), "(kein Fehler)");
}

}  // namespace
}  // namespace tarvelo
