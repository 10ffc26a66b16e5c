#pragma once

#include "core/coin_profiles.h"
#include "core/mining_core.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tarvelo {

struct CalculationReport {
    NetworkSnapshot snapshot;
    MiningInputs inputs;
    std::string electricity_price_text;  // exactly as typed
    std::string electricity_unit_text;   // exactly as typed
    MiningResult result;
};

// The twelve text lines of a calculation, each ending with a line break.
std::string calculation_text(const CalculationReport& report);
nlohmann::ordered_json calculation_json(const CalculationReport& report);

nlohmann::ordered_json snapshot_json(const NetworkSnapshot& snapshot);
nlohmann::ordered_json inputs_json(const MiningInputs& inputs);
nlohmann::ordered_json result_json(const MiningResult& result);
nlohmann::ordered_json profile_json(const CoinProfile& profile);

}  // namespace tarvelo
