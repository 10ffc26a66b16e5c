#pragma once

#include "core/coin_catalog.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// The default endpoint of a coin that names none of its own.
inline constexpr std::string_view FALLBACK_LOCAL_ENDPOINT = "127.0.0.1:3333";

// The calculation form's choice for typed network values; it has no profile.
inline constexpr std::string_view CUSTOM_COIN_NAME = "Benutzerdefiniert";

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
    // Where a node or solo stratum service of this coin listens on this machine by default.
    std::string default_endpoint = std::string(FALLBACK_LOCAL_ENDPOINT);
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
// By display name, else by key, else by ticker; null when none matches.
const CoinProfile* find_profile(std::string_view name_or_key);
// By display name only; null when none matches (as for CUSTOM_COIN_NAME).
const CoinProfile* find_profile_by_name(std::string_view name);
// find_profile, or LookupError "Das Coin-Profil „{value}“ ist unbekannt.".
const CoinProfile& profile_for_coin(std::string_view name_or_key);

// Whether `endpoint` (trimmed) is the default endpoint of a built-in profile or the fallback: a
// value a coin choice may replace by the new coin's default.
bool is_default_local_endpoint(std::string_view endpoint);

}  // namespace tarvelo
