#pragma once

#include "core/coin_catalog.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// Everything known about one coin apart from live data.
struct CoinProfile {
    std::string key;  // the ticker in lower case
    std::string name;
    std::string ticker;
    std::string algorithm;
    std::string hardware_class;
    std::string default_hashrate;  // number text, a decimal comma allowed
    std::string default_hashrate_unit;
    std::string calculation_note;
    std::string miner_adapter_key;
    std::string test_miner;
    bool live_data_supported = true;
};

// The six built-in coins in their fixed order.
const std::vector<CoinProfile>& builtin_profiles();

// Maps an executable file name to the key of the one adapter that claims it; throws
// InvalidValueError otherwise. The miners layer supplies it, as core cannot depend on it.
using AdapterKeyResolver = std::function<std::string(const std::string& executable_name)>;

// The built-in profiles with the catalog merged in; throws CoinCatalogError.
std::vector<CoinProfile> profiles_from_catalog(
    const std::vector<CoinCatalogEntry>& entries,
    const AdapterKeyResolver& adapter_key_for_executable_name);

// The program's profile list, installed once at start-up and read-only afterwards.
void install_coin_profiles(std::vector<CoinProfile> profiles);
// Throws std::logic_error before install_coin_profiles.
const std::vector<CoinProfile>& coin_profiles();
std::vector<std::string> coin_keys();
std::vector<std::string> coin_names();
// By key, or else by ticker, after trimming and case folding; throws LookupError.
const CoinProfile& profile_by_key(std::string_view value);
// By display name after trimming and case folding of both; throws LookupError.
const CoinProfile& profile_by_name(std::string_view value);

}  // namespace tarvelo
