#include "core/profit_odds.h"

#include "common/errors.h"

#include <algorithm>
#include <cmath>

namespace tarvelo {

namespace {

constexpr double DAYS_PER_YEAR = 365.0;
// Poisson weight left unsummed on each side of the mode.
constexpr double HALF_TAIL_WEIGHT = 0.5e-12;
// Beyond ±8.5 standard deviations the normal tail is below 1e-17: taken as exactly 0 or 1.
constexpr double SATURATED_Z = 8.5;
// Quantiles are found to this relative precision of the revenue.
constexpr double QUANTILE_RELATIVE_PRECISION = 1e-10;
constexpr double SQRT_HALF = 0.70710678118654752440;

// The distribution of net(t) on one day: a count of blocks (Poisson with this mean, or fixed),
// each worth R·S₀·exp(a + b·Z), less the costs so far.
struct DayModel {
    bool poisson = true;
    double count = 0.0;        // mean of the Poisson count, or the fixed count
    double block_value = 0.0;  // R·S₀
    double a = 0.0;            // mean of ln(S_t/S₀)
    double b = 0.0;            // its standard deviation
    double costs = 0.0;        // c·t + (K − V)
};

DayModel day_model(const ProfitOddsInputs& in, MiningMode mode, double day) {
    const double tau = day / DAYS_PER_YEAR;
    DayModel d;
    d.poisson = mode == MiningMode::solo;
    d.count = in.blocks_per_day * day * (d.poisson ? 1.0 : 1.0 - in.pool_fee);
    d.block_value = in.block_reward_coin * in.price_eur;
    d.a = (in.drift - in.volatility * in.volatility / 2.0) * tau;
    d.b = in.volatility * std::sqrt(tau);
    d.costs = in.electricity_eur_per_day * day + in.hardware_net_cost_eur;
    return d;
}

// P(n blocks are worth more than `revenue` > 0), for a count n > 0, as a functor so the Poisson
// walk inlines it. Counts outside [below, above] lie more than 8.5 standard deviations out.
struct BlockTail {
    double log_ratio;  // ln(revenue / block_value) − a
    double b;
    double revenue;
    double scaled_value;  // block_value · e^a, for the case without price swings
    double below = 0.0, above = 0.0;

    BlockTail(const DayModel& d, double revenue)
        : log_ratio(std::log(revenue) - std::log(d.block_value) - d.a),
          b(d.b),
          revenue(revenue),
          scaled_value(d.block_value * std::exp(d.a)) {
        if (b > 0.0) {
            below = std::exp(log_ratio - SATURATED_Z * b);
            above = std::exp(log_ratio + SATURATED_Z * b);
        }
    }

    double operator()(double n) const {
        if (n <= 0.0) return 0.0;
        if (b == 0.0) return n * scaled_value > revenue ? 1.0 : 0.0;
        if (n <= below) return 0.0;
        if (n >= above) return 1.0;
        const double z = (log_ratio - std::log(n)) / b;
        return 0.5 * std::erfc(z * SQRT_HALF);
    }
};

// ln of the Poisson(m) weight of a whole n ≥ 1, accurate to about 1e-15 also for n and m in the
// millions (Loader's saddle-point form: Stirling's series for ln n! and a series for
// n·ln(n/m) + m − n near n = m, where the direct form would cancel).
double log_poisson_weight(double n, double m) {
    constexpr double LN_SQRT_2PI = 0.91893853320467274178;
    double stirling_error = 0.0;  // ln n! − (n + ½)·ln n + n − ln √(2π)
    if (n <= 15.0) {
        // Summed, not std::lgamma: that one writes the global signgam, a data race when two
        // threads compute odds at once.
        double log_factorial = 0.0;
        for (double k = 2.0; k <= n; ++k) log_factorial += std::log(k);
        stirling_error = log_factorial - (n + 0.5) * std::log(n) + n - LN_SQRT_2PI;
    } else {
        const double nn = n * n;
        stirling_error =
            (1.0 / 12 -
             (1.0 / 360 - (1.0 / 1260 - (1.0 / 1680 - 1.0 / 1188 / nn) / nn) / nn) / nn) /
            n;
    }
    double deviance = 0.0;  // n·ln(n/m) + m − n
    if (std::fabs(n - m) < 0.1 * (n + m)) {
        double v = (n - m) / (n + m);
        deviance = (n - m) * v;
        double term = 2.0 * n * v;
        v *= v;
        for (int j = 1; j < 1000; ++j) {
            term *= v;
            const double next = deviance + term / (2 * j + 1);
            if (next == deviance) break;
            deviance = next;
        }
    } else {
        deviance = n * std::log(n / m) + m - n;
    }
    return -stirling_error - deviance - 0.5 * std::log(n) - LN_SQRT_2PI;
}

// Σ p_n·f(n) over the Poisson(m) weights p_n, f within [0, 1]. Walks outward from the mode; each
// side stops once a geometric bound on the weight left is below HALF_TAIL_WEIGHT. The weights
// summed are divided by their own total, so a common error in them cancels.
//
// With `step` h > 1 only every h-th count is visited, its weight computed directly: for a smooth
// p_n·f(n) whose features are at least 4h counts wide, the sum over every h-th count times h
// equals the sum over all counts up to a relative error of about exp(−2π²·16) (the trapezoid
// rule on an analytic integrand).
template <class F>
double poisson_mixture(double m, const F& f, long step = 1) {
    if (m <= 0.0) return f(0.0);
    const double mode = std::floor(m);
    const double h = static_cast<double>(step);
    const auto weight = [&](double n) {
        return n < 1.0 ? std::exp(-m) : std::exp(log_poisson_weight(n, m));
    };
    const double mode_weight = weight(mode);
    double sum = mode_weight * f(mode), weights = mode_weight;

    double p = mode_weight;
    for (double n = mode + h;; n += h) {
        p = step == 1 ? p * m / n : weight(n);
        // Σ_{k≥n} p_k ≤ p_n / (1 − m/(n+1)) once n + 1 > m.
        if (n + 1.0 > m && p / (1.0 - m / (n + 1.0)) < HALF_TAIL_WEIGHT) break;
        sum += p * f(n);
        weights += p;
    }
    p = mode_weight;
    for (double n = mode - h; n >= 0.0; n -= h) {
        p = step == 1 ? p * (n + 1.0) / m : weight(n);
        // Σ_{k≤n} p_k ≤ p_n / (1 − n/m), since n < m.
        if (p / (1.0 - n / m) < HALF_TAIL_WEIGHT) break;
        sum += p * f(n);
        weights += p;
    }
    return std::clamp(sum / weights, 0.0, 1.0);
}

// The largest step of poisson_mixture that keeps its error far below 1e-15: a quarter of the
// narrower of the Poisson spread √m and the price's spread in counts, n·b. Without price swings
// the tail is a step in n and every count is needed; below 100 blocks the sums are short anyway.
long mixture_step(double m, double b) {
    if (b <= 0.0 || m < 100.0) return 1;
    return std::max(1L, static_cast<long>(std::min(std::sqrt(m), std::floor(m) * b) / 4.0));
}

// P(revenue > r) for r ≥ 0.
double revenue_above(const DayModel& d, double r) {
    if (d.block_value <= 0.0 || d.count <= 0.0) return 0.0;
    if (r <= 0.0) return d.poisson ? -std::expm1(-d.count) : 1.0;
    const BlockTail tail(d, r);
    return d.poisson ? poisson_mixture(d.count, tail, mixture_step(d.count, d.b)) : tail(d.count);
}

double upper_tail(const DayModel& d, double threshold) {
    const double r = d.costs + threshold;  // net > threshold ⇔ revenue > r
    if (r < 0.0) return 1.0;
    return revenue_above(d, r);
}

// The smallest revenue r with P(revenue ≤ r) ≥ level, by bisection on a logarithmic scale.
double revenue_quantile(const DayModel& d, double level) {
    const double exceed = 1.0 - level;  // wanted: P(revenue > r) ≤ exceed
    if (revenue_above(d, 0.0) <= exceed) return 0.0;
    // Start at the mean revenue and widen until the quantile is bracketed.
    double hi = d.count * d.block_value * std::exp(d.a + d.b * d.b / 2.0);
    if (!(hi > 0.0) || !std::isfinite(hi)) hi = 1.0;
    double lo = hi;
    for (int i = 0; revenue_above(d, hi) > exceed; ++i) {
        if (i > 2100 || !std::isfinite(hi * 2.0)) return hi;
        lo = hi;
        hi *= 2.0;
    }
    if (lo == hi) {
        for (int i = 0; revenue_above(d, lo) <= exceed; ++i) {
            if (i > 2100 || lo / 2.0 == 0.0) return lo;
            hi = lo;
            lo /= 2.0;
        }
    }
    while (hi > lo * (1.0 + QUANTILE_RELATIVE_PRECISION)) {
        const double mid = std::sqrt(lo) * std::sqrt(hi);
        if (mid <= lo || mid >= hi) break;
        (revenue_above(d, mid) > exceed ? lo : hi) = mid;
    }
    return hi;
}

bool is_finite_at_least(double value, double minimum) {
    return std::isfinite(value) && value >= minimum;
}

ModeOdds mode_odds(const ProfitOddsInputs& in, MiningMode mode) {
    ModeOdds odds;
    odds.curve.reserve(static_cast<std::size_t>(in.horizon_days));
    for (int day = 1; day <= in.horizon_days; ++day) {
        const double p = probability_net_above(in, mode, day);
        odds.curve.push_back(p);
        if (!odds.break_even_day && p > 0.5) odds.break_even_day = day;
    }
    odds.probability_profit_at_horizon = odds.curve.back();

    // Solo sums grow with λ·t: a fast miner's search stops where the sums stop.
    int limit = BREAK_EVEN_SEARCH_DAYS;
    if (mode == MiningMode::solo && in.blocks_per_day > 0.0)
        limit = static_cast<int>(
            std::min<double>(limit, std::floor(MAX_EXPECTED_BLOCKS / in.blocks_per_day)));
    odds.break_even_search_days = std::max(limit, in.horizon_days);
    for (int day = in.horizon_days + 1; !odds.break_even_day && day <= limit; ++day)
        if (probability_net_above(in, mode, day) > 0.5) odds.break_even_day = day;

    odds.net_eur_p05 = net_quantile(in, mode, in.horizon_days, 0.05);
    odds.net_eur_p50 = net_quantile(in, mode, in.horizon_days, 0.50);
    odds.net_eur_p95 = net_quantile(in, mode, in.horizon_days, 0.95);
    return odds;
}

}  // namespace

ProfitOddsInputs profit_odds_inputs(const NetworkSnapshot& snapshot, const MiningInputs& inputs,
                                    double volatility, double drift, double pool_fee) {
    ProfitOddsInputs in;
    in.blocks_per_day = inputs.miner_hashrate_hs / snapshot.network_hashrate_hs *
                        (SECONDS_PER_DAY / snapshot.block_time_seconds);
    in.block_reward_coin = snapshot.block_reward_coin;
    in.price_eur = snapshot.price_eur;
    in.electricity_eur_per_day =
        inputs.power_watts * 24.0 / 1000.0 * inputs.electricity_eur_per_kwh;
    in.hardware_net_cost_eur = inputs.hardware_cost_eur - inputs.hardware_residual_eur;
    in.volatility = volatility;
    in.drift = drift;
    in.pool_fee = pool_fee;
    in.horizon_days = static_cast<int>(std::clamp<std::int64_t>(inputs.horizon_days, 0, 1 << 30));
    return in;
}

void validate_profit_odds_inputs(const ProfitOddsInputs& in) {
    if (!is_finite_at_least(in.volatility, 0.0))
        throw InvalidValueError("Die Kursschwankung muss 0 % oder mehr betragen.");
    if (!std::isfinite(in.drift))
        throw InvalidValueError("Der Kurstrend muss eine endliche Zahl sein.");
    if (!is_finite_at_least(in.pool_fee, 0.0) || in.pool_fee > 1.0)
        throw InvalidValueError("Die Poolgebühr muss zwischen 0 und 100 % liegen.");
    if (in.horizon_days < 1)
        throw InvalidValueError("Der Betrachtungszeitraum muss mindestens einen Tag umfassen.");
    if (in.horizon_days > BREAK_EVEN_SEARCH_DAYS)
        throw InvalidValueError(
            "Die Gewinnchance wird für Betrachtungszeiträume bis zu 3650 Tagen berechnet.");
    if (!is_finite_at_least(in.blocks_per_day, 0.0) ||
        !is_finite_at_least(in.block_reward_coin, 0.0) || !is_finite_at_least(in.price_eur, 0.0) ||
        !is_finite_at_least(in.electricity_eur_per_day, 0.0) ||
        !std::isfinite(in.hardware_net_cost_eur))
        throw InvalidValueError(
            "Die Gewinnchance braucht endliche, nicht negative Netzwerk-, Kurs- und Kostenwerte.");
    if (in.blocks_per_day * in.horizon_days > MAX_EXPECTED_BLOCKS)
        throw InvalidValueError(
            "Bei mehr als 10 Millionen erwarteten Blöcken im Betrachtungszeitraum wird keine "
            "Gewinnchance berechnet.");
}

ProfitOdds calculate_profit_odds(const ProfitOddsInputs& inputs) {
    validate_profit_odds_inputs(inputs);
    return {mode_odds(inputs, MiningMode::solo), mode_odds(inputs, MiningMode::pool)};
}

double probability_net_above(const ProfitOddsInputs& inputs, MiningMode mode, double day,
                             double threshold_eur) {
    return upper_tail(day_model(inputs, mode, day), threshold_eur);
}

double net_quantile(const ProfitOddsInputs& inputs, MiningMode mode, double day, double level) {
    const DayModel d = day_model(inputs, mode, day);
    return revenue_quantile(d, level) - d.costs;
}

ProfitOddsGridResult profit_odds_grid(const ProfitOddsInputs& inputs) {
    validate_profit_odds_inputs(inputs);
    ProfitOddsGridResult grid;
    grid.horizon_days = inputs.horizon_days;
    grid.price_eur = inputs.price_eur;
    grid.electricity_eur_per_day = inputs.electricity_eur_per_day;
    constexpr int last = PROFIT_ODDS_GRID_SIZE - 1;
    for (int i = 0; i <= last; ++i) {
        // 2^(−2 + 4i/10): exactly ¼, 1 and 4 at the first, middle and last column.
        grid.price_factors[i] = std::exp2(-2.0 + 4.0 * i / last);
        grid.electricity_factors[i] = 2.0 * i / last;
    }
    ProfitOddsInputs cell = inputs;
    for (int row = 0; row <= last; ++row) {
        cell.electricity_eur_per_day =
            inputs.electricity_eur_per_day * grid.electricity_factors[row];
        for (int column = 0; column <= last; ++column) {
            cell.price_eur = inputs.price_eur * grid.price_factors[column];
            grid.solo_probability[row][column] =
                probability_net_above(cell, MiningMode::solo, inputs.horizon_days);
        }
    }
    return grid;
}

}  // namespace tarvelo
