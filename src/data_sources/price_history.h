#pragma once

#include "data_sources/network_data.h"
#include "net/app_context.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// The volatility is estimated from the daily closes of this many days up to the latest one.
inline constexpr int VOLATILITY_DAYS = 365;
// Fewer closes than this say too little about a year's price swings.
inline constexpr int MIN_VOLATILITY_CLOSES = 30;

struct DailyClose {
    std::int64_t day = 0;  // days since 1970-01-01, UTC
    double price_eur = 0.0;
};

struct VolatilityEstimate {
    double volatility = 0.0;  // σ per year, as a fraction (0.68 for 68 %)
    int closes = 0;           // closes it was estimated from
    std::string source;       // the service's display name: "Kraken", "CoinGecko"
    std::int64_t last_day = 0;
};

// Where the figure came from: "aus 365 Tagesschlusskursen von Kraken, Stand 14.12.2026".
std::string volatility_source_text(const VolatilityEstimate& estimate);

// The daily closes of a Kraken OHLC reply (interval 1440) and of a CoinGecko market chart
// (daily), oldest first, one per UTC day (a later price of the same day replaces an earlier one).
// NetworkDataError with a German message for a reply that is not such a series, holds a close of
// zero or below, or is out of order.
std::vector<DailyClose> read_kraken_ohlc(std::string_view body);
std::vector<DailyClose> read_coingecko_market_chart(std::string_view body);

// σ = standard deviation of the daily log returns × √365, from the closes of the last
// VOLATILITY_DAYS days. A return across missing days counts as that many days of swing.
// NetworkDataError (naming `source`) for fewer than MIN_VOLATILITY_CLOSES closes.
VolatilityEstimate volatility_from_closes(const std::vector<DailyClose>& closes,
                                          std::string source);

// Whether the coin (profile key) has a price history service.
bool has_price_history(std::string_view coin_key);

// The coin's volatility from the service that gives its live price: Kraken's daily OHLC for its
// pair, CoinGecko's daily market chart for Ravencoin. One request under the live-data rules;
// only the pair (or the coin's id and the currency) is sent.
VolatilityEstimate fetch_volatility(const AppContext& context, std::string_view coin_key,
                                    std::stop_token stop = {},
                                    double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);

}  // namespace tarvelo
