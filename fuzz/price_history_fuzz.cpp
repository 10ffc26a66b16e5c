// Price history replies. The first byte picks the reader (Kraken's OHLC or CoinGecko's market
// chart); the rest is the reply. An accepted series gives a finite volatility, and the chance of
// profit computed with it stays a probability.
#include "common/errors.h"
#include "core/profit_odds.h"
#include "data_sources/price_history.h"
#include "fuzz_support.h"

#include <cmath>

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body = fuzz::as_text(data + 1, size - 1);
    try {
        const auto closes =
            data[0] % 2 == 0 ? read_kraken_ohlc(body) : read_coingecko_market_chart(body);
        const VolatilityEstimate estimate =
            volatility_from_closes(closes, data[0] % 2 == 0 ? "Kraken" : "CoinGecko");
        if (!std::isfinite(estimate.volatility) || estimate.volatility < 0.0 ||
            estimate.closes < MIN_VOLATILITY_CLOSES)
            __builtin_trap();
        (void)volatility_source_text(estimate);

        ProfitOddsInputs in;
        in.blocks_per_day = 0.1;
        in.block_reward_coin = 1.0;
        in.price_eur = 100.0;
        in.electricity_eur_per_day = 5.0;
        in.hardware_net_cost_eur = 200.0;
        in.volatility = estimate.volatility;
        for (const MiningMode mode : {MiningMode::solo, MiningMode::pool}) {
            const double p = probability_net_above(in, mode, 365);
            const double q = net_quantile(in, mode, 365, 0.95);
            if (!(p >= 0.0 && p <= 1.0) || std::isnan(q)) __builtin_trap();
        }
    } catch (const Error&) {
    }
    return 0;
}
