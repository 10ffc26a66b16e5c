// The chance-of-profit curve of one coin (365 days) and the three quantiles at the horizon, by
// the exact sums and by a Monte Carlo of 10^6 daily paths of the same model, for 0.5, 50 and
// 500,000 expected blocks a year. Prints the times, their ratio and how far the two agree.
#include "core/profit_odds.h"
#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace tarvelo;

namespace {

constexpr int DAYS = 365;
constexpr int PATHS = 1'000'000;

struct Outcome {
    std::vector<double> curve;
    double p05, p50, p95;
};

Outcome exact(const ProfitOddsInputs& in) {
    Outcome o;
    o.curve.reserve(DAYS);
    for (int day = 1; day <= DAYS; ++day)
        o.curve.push_back(probability_net_above(in, MiningMode::solo, day));
    o.p05 = net_quantile(in, MiningMode::solo, DAYS, 0.05);
    o.p50 = net_quantile(in, MiningMode::solo, DAYS, 0.50);
    o.p95 = net_quantile(in, MiningMode::solo, DAYS, 0.95);
    return o;
}

// Each path draws the day's blocks and the day's price move, day after day.
Outcome monte_carlo(const ProfitOddsInputs& in, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    std::poisson_distribution<long long> blocks_of_day(in.blocks_per_day);
    const double step_mean = (in.drift - in.volatility * in.volatility / 2.0) / 365.0;
    const double step_sd = in.volatility / std::sqrt(365.0);
    std::vector<long long> above(DAYS, 0);
    std::vector<double> final_net(PATHS);
    for (int path = 0; path < PATHS; ++path) {
        long long blocks = 0;
        double log_price = 0.0;
        double net = 0.0;
        for (int day = 1; day <= DAYS; ++day) {
            blocks += blocks_of_day(random);
            log_price += step_mean + step_sd * normal(random);
            net = static_cast<double>(blocks) * in.block_reward_coin * in.price_eur *
                      std::exp(log_price) -
                  in.electricity_eur_per_day * day - in.hardware_net_cost_eur;
            above[static_cast<std::size_t>(day - 1)] += net > 0.0;
        }
        final_net[static_cast<std::size_t>(path)] = net;
    }
    Outcome o;
    for (const long long count : above) o.curve.push_back(static_cast<double>(count) / PATHS);
    const auto quantile = [&](double level) {
        const auto k = static_cast<std::ptrdiff_t>(std::ceil(level * PATHS)) - 1;
        std::nth_element(final_net.begin(), final_net.begin() + k, final_net.end());
        return final_net[static_cast<std::size_t>(k)];
    };
    o.p05 = quantile(0.05);
    o.p50 = quantile(0.50);
    o.p95 = quantile(0.95);
    return o;
}

}  // namespace

int main() {
    std::printf("%-14s %12s %12s %10s %12s %14s %12s\n", "blocks/year", "exact ms", "MC ms",
                "ratio", "max dP pp", "quantile dev %", "all odds ms");
    for (const double per_year : {0.5, 50.0, 5e5}) {
        ProfitOddsInputs in;
        in.blocks_per_day = per_year / 365.0;
        in.block_reward_coin = 1.0;
        // A year's expected revenue of 1000 EUR against 900 EUR of electricity and hardware.
        in.price_eur = 1000.0 / per_year;
        in.electricity_eur_per_day = 600.0 / 365.0;
        in.hardware_net_cost_eur = 300.0;
        in.volatility = 0.68;
        in.horizon_days = DAYS;

        Outcome e;
        const double exact_s = bench::best_seconds([] {}, [&] { e = exact(in); });
        Outcome mc;
        const double mc_s = bench::best_seconds([] {}, [&] { mc = monte_carlo(in, 19); }, 1);
        const double all_s = bench::best_seconds([] {}, [&] { (void)calculate_profit_odds(in); });

        double max_dp = 0.0;
        for (int i = 0; i < DAYS; ++i)
            max_dp = std::max(max_dp, std::fabs(e.curve[static_cast<std::size_t>(i)] -
                                                mc.curve[static_cast<std::size_t>(i)]));
        double max_q = 0.0;
        for (const auto& [a, b] : {std::pair{e.p05, mc.p05}, {e.p50, mc.p50}, {e.p95, mc.p95}})
            max_q = std::max(max_q, std::fabs(a - b) / std::max(std::fabs(a), 1.0));
        std::printf("%-14g %12.3f %12.1f %10.0f %12.3f %14.3f %12.3f\n", per_year, exact_s * 1e3,
                    mc_s * 1e3, mc_s / exact_s, max_dp * 100.0, max_q * 100.0, all_s * 1e3);
        std::printf("  quantiles exact %.2f / %.2f / %.2f, Monte Carlo %.2f / %.2f / %.2f EUR\n",
                    e.p05, e.p50, e.p95, mc.p05, mc.p50, mc.p95);
    }
    std::printf(
        "exact: 365-day curve and three quantiles; all odds: both modes with the "
        "break-even search\n");
}
