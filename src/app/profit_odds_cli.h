#pragma once

#include "app/cli_output.h"
#include "core/profit_odds.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tarvelo {

class OptionParser;
class ParsedOptions;
struct AppContext;

// The options --profit-odds, --volatility-pct, --drift-pct and --pool-fee-pct.
void add_profit_odds_options(OptionParser& parser);

// Fails with InvalidValueError when --profit-odds is asked for a coin without a price history and
// no --volatility-pct is given; checked before anything is fetched.
void check_profit_odds_options(const ParsedOptions& options);

struct ProfitOddsSection {
    std::optional<double> volatility_pct;  // empty when neither typed nor fetched
    // Where the volatility came from, or why there is none (German).
    std::string volatility_source;
    double drift_pct = 0.0;
    double pool_fee_pct = DEFAULT_POOL_FEE * 100.0;
    std::optional<ProfitOdds> odds;  // there whenever volatility_pct is
    int horizon_days = 0;
};

// The section for a finished calculation: the typed volatility, else the one estimated from the
// coin's price history. A failed fetch leaves the section without odds and says why; invalid
// typed values fail with InvalidValueError.
ProfitOddsSection profit_odds_section(const AppContext& context, const ParsedOptions& options,
                                      const CalculationReport& report);

// The German lines after the calculation's twelve, starting with an empty line.
std::string profit_odds_text(const ProfitOddsSection& section);
// The member "profit_odds" of the JSON output.
nlohmann::ordered_json profit_odds_json(const ProfitOddsSection& section);

}  // namespace tarvelo
