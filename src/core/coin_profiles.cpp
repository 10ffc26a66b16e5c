#include "core/coin_profiles.h"

#include "common/errors.h"
#include "common/text.h"

#include <map>
#include <memory>
#include <stdexcept>

namespace tarvelo {

namespace {

std::vector<CoinProfile> make_builtin_profiles() {
    return {
        {"btc", "Bitcoin", "BTC", "SHA-256", "ASIC", "0,001", "TH/s",
         "Ein normaler PC ist gegenüber moderner SHA-256-ASIC-Hardware praktisch nicht "
         "wettbewerbsfähig. Die App kann cpuminer-opt dennoch kontrolliert für SHA-256d "
         "vorbereiten.",
         "cpuminer", "cpuminer-sse2.exe", true, "http://127.0.0.1:8332"},
        {"xmr", "Monero", "XMR", "RandomX", "CPU", "1000", "H/s",
         "RandomX ist CPU-orientiert. Die App kann XMRig bereitstellen und mit einem lokalen "
         "Monero-Node starten.",
         "xmrig", "xmrig.exe", true, "127.0.0.1:18081"},
        {"ltc", "Litecoin", "LTC", "Scrypt", "ASIC", "1", "GH/s",
         "Scrypt wird im heutigen Netzwerk überwiegend mit ASICs berechnet. Merged Mining mit "
         "Dogecoin ist in der Einzelcoin-Rechnung nicht enthalten.",
         "cpuminer", "cpuminer-sse2.exe", true, "http://127.0.0.1:9332"},
        {"doge", "Dogecoin", "DOGE", "Scrypt / AuxPoW", "ASIC", "1", "GH/s",
         "Dogecoin wird üblicherweise gemeinsam mit Litecoin per Merged Mining berechnet. Die App "
         "bewertet DOGE hier bewusst einzeln.",
         "cpuminer", "cpuminer-sse2.exe", true, "http://127.0.0.1:22555"},
        {"rvn", "Ravencoin", "RVN", "KAWPOW", "GPU", "10", "MH/s",
         "KAWPOW ist GPU-orientiert. Hashrate und Leistungsaufnahme müssen mit einem "
         "KAWPOW-kompatiblen Miner gemessen werden. Die App kann dafür GMiner bereitstellen.",
         "gminer", "miner.exe", true, std::string(FALLBACK_LOCAL_ENDPOINT)},
        {"etc", "Ethereum Classic", "ETC", "ETCHash", "GPU / ASIC", "30", "MH/s",
         "ETCHash kann mit geeigneten GPUs oder spezialisierten ASICs berechnet werden. Die App "
         "kann dafür GMiner bereitstellen. Gebühren, Uncle-Erträge und MEV sind nicht "
         "eingerechnet.",
         "gminer", "miner.exe", true, std::string(FALLBACK_LOCAL_ENDPOINT)},
    };
}

struct InstalledProfiles {
    std::vector<CoinProfile> profiles;
    std::map<std::string, std::size_t> by_key;
    std::map<std::string, std::size_t> by_ticker;
    std::map<std::string, std::size_t> by_name;
};

// Written once on the main thread before other threads start; read-only afterwards.
std::unique_ptr<const InstalledProfiles>& installed() {
    static std::unique_ptr<const InstalledProfiles> instance;
    return instance;
}

const InstalledProfiles& require_installed() {
    const auto& instance = installed();
    if (!instance) throw std::logic_error("coin profiles used before install_coin_profiles");
    return *instance;
}

[[noreturn]] void not_found(std::string_view value) {
    throw LookupError("Das Coin-Profil „" + std::string(value) + "“ ist unbekannt.",
                      std::string(value));
}

}  // namespace

const std::vector<CoinProfile>& builtin_profiles() {
    static const std::vector<CoinProfile> profiles = make_builtin_profiles();
    return profiles;
}

std::vector<CoinProfile> profiles_from_catalog(
    const std::vector<CoinCatalogEntry>& entries,
    const AdapterKeyResolver& adapter_key_for_executable_name) {
    std::vector<CoinProfile> profiles = builtin_profiles();
    std::map<std::string, std::size_t> position_by_ticker;
    std::map<std::string, std::string> ticker_by_name;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        position_by_ticker[casefold(profiles[i].ticker)] = i;
        ticker_by_name[casefold(profiles[i].name)] = casefold(profiles[i].ticker);
    }

    for (const CoinCatalogEntry& entry : entries) {
        std::string adapter_key;
        try {
            adapter_key = adapter_key_for_executable_name(entry.test_miner);
        } catch (const InvalidValueError&) {
            throw CoinCatalogError("coins.json: test_miner '" + entry.test_miner +
                                   "' wird nicht unterstützt.");
        }
        const std::string name = casefold(entry.coin);
        const std::string ticker = casefold(entry.ticker);
        if (const auto used = ticker_by_name.find(name);
            used != ticker_by_name.end() && used->second != ticker)
            throw CoinCatalogError("coins.json: Coinname '" + entry.coin +
                                   "' kollidiert mit einem anderen Ticker.");

        if (const auto position = position_by_ticker.find(ticker);
            position != position_by_ticker.end()) {
            CoinProfile& profile = profiles[position->second];
            profile.name = entry.coin;
            profile.ticker = entry.ticker;
            profile.algorithm = entry.algo;
            profile.calculation_note += " Miner und Algorithmus stammen aus coins.json.";
            profile.miner_adapter_key = adapter_key;
            profile.test_miner = entry.test_miner;
        } else {
            profiles.push_back(CoinProfile{
                to_lower(entry.ticker), entry.coin, entry.ticker, entry.algo, "GPU", "1", "MH/s",
                "Dieses Profil stammt aus coins.json. Kurs, Netzwerk-Hashrate, Blockbelohnung und "
                "Blockzeit müssen manuell eingetragen werden.",
                adapter_key, entry.test_miner, false, std::string(FALLBACK_LOCAL_ENDPOINT)});
            position_by_ticker[ticker] = profiles.size() - 1;
        }
        ticker_by_name[name] = ticker;
    }
    return profiles;
}

void install_coin_profiles(std::vector<CoinProfile> profiles) {
    auto result = std::make_unique<InstalledProfiles>();
    result->profiles = std::move(profiles);
    for (std::size_t i = 0; i < result->profiles.size(); ++i) {
        const CoinProfile& profile = result->profiles[i];
        result->by_key.emplace(casefold(profile.key), i);
        result->by_ticker.emplace(casefold(profile.ticker), i);
        result->by_name.emplace(casefold(profile.name), i);
    }
    installed() = std::move(result);
}

const std::vector<CoinProfile>& coin_profiles() { return require_installed().profiles; }

std::vector<std::string> coin_keys() {
    std::vector<std::string> keys;
    for (const CoinProfile& profile : coin_profiles()) keys.push_back(profile.key);
    return keys;
}

std::vector<std::string> coin_names() {
    std::vector<std::string> names;
    for (const CoinProfile& profile : coin_profiles()) names.push_back(profile.name);
    return names;
}

const CoinProfile& profile_by_key(std::string_view value) {
    const InstalledProfiles& p = require_installed();
    const std::string wanted = casefold(trim(value));
    if (const auto it = p.by_key.find(wanted); it != p.by_key.end()) return p.profiles[it->second];
    if (const auto it = p.by_ticker.find(wanted); it != p.by_ticker.end())
        return p.profiles[it->second];
    not_found(value);
}

const CoinProfile& profile_by_name(std::string_view value) {
    const InstalledProfiles& p = require_installed();
    if (const auto it = p.by_name.find(casefold(trim(value))); it != p.by_name.end())
        return p.profiles[it->second];
    not_found(value);
}

const CoinProfile* find_profile_by_name(std::string_view name) {
    const InstalledProfiles& p = require_installed();
    const auto it = p.by_name.find(casefold(trim(name)));
    return it == p.by_name.end() ? nullptr : &p.profiles[it->second];
}

const CoinProfile* find_profile(std::string_view name_or_key) {
    if (const CoinProfile* profile = find_profile_by_name(name_or_key)) return profile;
    const InstalledProfiles& p = require_installed();
    const std::string wanted = casefold(trim(name_or_key));
    if (const auto it = p.by_key.find(wanted); it != p.by_key.end()) return &p.profiles[it->second];
    if (const auto it = p.by_ticker.find(wanted); it != p.by_ticker.end())
        return &p.profiles[it->second];
    return nullptr;
}

const CoinProfile& profile_for_coin(std::string_view name_or_key) {
    if (const CoinProfile* profile = find_profile(name_or_key)) return *profile;
    not_found(name_or_key);
}

bool is_default_local_endpoint(std::string_view endpoint) {
    const std::string wanted = trim(endpoint);
    if (wanted == FALLBACK_LOCAL_ENDPOINT) return true;
    for (const CoinProfile& profile : builtin_profiles())
        if (profile.default_endpoint == wanted) return true;
    return false;
}

}  // namespace tarvelo
