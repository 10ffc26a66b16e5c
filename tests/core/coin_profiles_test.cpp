#include "core/coin_profiles.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tarvelo {
namespace {

// The miners layer resolves names in the program; core tests stand in with its outcome for the
// names they use.
std::string resolve(const std::string& name) {
    static const std::map<std::string, std::string> known{
        {"t-rex.exe", "trex"}, {"miner.exe", "gminer"}, {"xmrig.exe", "xmrig"}};
    const auto it = known.find(name);
    if (it == known.end()) throw InvalidValueError("kein eindeutiger Adapter");
    return it->second;
}

std::string merge_error(const std::vector<CoinCatalogEntry>& entries) {
    try {
        profiles_from_catalog(entries, resolve);
    } catch (const CoinCatalogError& e) {
        return e.what();
    }
    return "(kein Fehler)";
}

TEST(CoinProfilesTest, BuiltInProfiles) {
    const auto& p = builtin_profiles();
    ASSERT_EQ(p.size(), 6u);
    std::vector<std::string> rows;
    for (const auto& c : p)
        rows.push_back(c.key + "|" + c.name + "|" + c.ticker + "|" + c.algorithm + "|" +
                       c.hardware_class + "|" + c.default_hashrate + "|" + c.default_hashrate_unit +
                       "|" + c.miner_adapter_key + "|" + c.test_miner);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "btc|Bitcoin|BTC|SHA-256|ASIC|0,001|TH/s|cpuminer|cpuminer-sse2.exe",
                        "xmr|Monero|XMR|RandomX|CPU|1000|H/s|xmrig|xmrig.exe",
                        "ltc|Litecoin|LTC|Scrypt|ASIC|1|GH/s|cpuminer|cpuminer-sse2.exe",
                        "doge|Dogecoin|DOGE|Scrypt / AuxPoW|ASIC|1|GH/s|cpuminer|cpuminer-sse2.exe",
                        "rvn|Ravencoin|RVN|KAWPOW|GPU|10|MH/s|gminer|miner.exe",
                        "etc|Ethereum Classic|ETC|ETCHash|GPU / ASIC|30|MH/s|gminer|miner.exe"}));
    for (const auto& c : p) EXPECT_TRUE(c.live_data_supported) << c.key;
    EXPECT_EQ(p[1].calculation_note,
              "RandomX ist CPU-orientiert. Die App kann XMRig bereitstellen und mit einem lokalen "
              "Monero-Node starten.");
}

TEST(CoinProfilesTest, NewCatalogCoinIsAppendedWithoutLiveData) {
    const auto p = profiles_from_catalog({{"Ergo", "ERG", "autolykos2", "t-rex.exe"}}, resolve);
    ASSERT_EQ(p.size(), 7u);
    const CoinProfile& ergo = p.back();
    EXPECT_EQ(ergo.key, "erg");
    EXPECT_EQ(ergo.name, "Ergo");
    EXPECT_EQ(ergo.ticker, "ERG");
    EXPECT_EQ(ergo.algorithm, "autolykos2");
    EXPECT_EQ(ergo.hardware_class, "GPU");
    EXPECT_EQ(ergo.default_hashrate, "1");
    EXPECT_EQ(ergo.default_hashrate_unit, "MH/s");
    EXPECT_EQ(ergo.calculation_note,
              "Dieses Profil stammt aus coins.json. Kurs, Netzwerk-Hashrate, Blockbelohnung und "
              "Blockzeit müssen manuell eingetragen werden.");
    EXPECT_EQ(ergo.miner_adapter_key, "trex");
    EXPECT_EQ(ergo.test_miner, "t-rex.exe");
    EXPECT_FALSE(ergo.live_data_supported);
}

TEST(CoinProfilesTest, CatalogEntryReplacesMinerAndAlgorithmOfABuiltInCoin) {
    const auto p = profiles_from_catalog(
        {{"Ergo", "ERG", "autolykos2", "t-rex.exe"}, {"Raven", "RVN", "kawpow", "miner.exe"}},
        resolve);
    ASSERT_EQ(p.size(), 7u);
    const CoinProfile& rvn = p[4];
    EXPECT_EQ(rvn.key, "rvn");
    EXPECT_EQ(rvn.name, "Raven");
    EXPECT_EQ(rvn.algorithm, "kawpow");
    EXPECT_EQ(rvn.miner_adapter_key, "gminer");
    EXPECT_EQ(rvn.default_hashrate, "10");
    EXPECT_TRUE(rvn.live_data_supported);
    EXPECT_EQ(rvn.calculation_note, builtin_profiles()[4].calculation_note +
                                        " Miner und Algorithmus stammen aus coins.json.");
    EXPECT_EQ(p[6].key, "erg");
}

TEST(CoinProfilesTest, MergeFailures) {
    EXPECT_EQ(merge_error({{"Monero", "XMRX", "randomx", "xmrig.exe"}}),
              "coins.json: Coinname 'Monero' kollidiert mit einem anderen Ticker.");
    // The built-in name stays taken after the catalog renamed the coin.
    EXPECT_EQ(merge_error({{"Raven", "RVN", "kawpow", "miner.exe"},
                           {"ravencoin", "RVX", "kawpow", "miner.exe"}}),
              "coins.json: Coinname 'ravencoin' kollidiert mit einem anderen Ticker.");
    EXPECT_EQ(merge_error({{"Ergo", "ERG", "a", "lolminer.exe"}}),
              "coins.json: test_miner 'lolminer.exe' wird nicht unterstützt.");
    EXPECT_EQ(merge_error({{"monero", "XMR", "rx/0", "xmrig.exe"}}), "(kein Fehler)");
}

TEST(CoinProfilesTest, InstalledListAndLookups) {
    install_coin_profiles(
        profiles_from_catalog({{"Ergo", "ERG", "autolykos2", "t-rex.exe"}}, resolve));
    EXPECT_EQ(coin_profiles().size(), 7u);
    EXPECT_EQ(coin_keys(),
              (std::vector<std::string>{"btc", "xmr", "ltc", "doge", "rvn", "etc", "erg"}));
    EXPECT_EQ(coin_names().back(), "Ergo");
    EXPECT_EQ(profile_by_key("  BTC ").name, "Bitcoin");
    EXPECT_EQ(profile_by_key("btc").name, "Bitcoin");
    EXPECT_EQ(profile_by_key("Erg").name, "Ergo");
    EXPECT_EQ(profile_by_name("ethereum classic").key, "etc");
    EXPECT_EQ(profile_by_name(" ERGO ").key, "erg");
    try {
        profile_by_name("Benutzerdefiniert");
        ADD_FAILURE() << "no LookupError";
    } catch (const LookupError& e) {
        EXPECT_EQ(e.value(), "Benutzerdefiniert");
    }
    EXPECT_THROW(profile_by_key("bitcoin"), LookupError);
}

TEST(CoinProfilesTest, OneLookupByNameOrKeyWithASentence) {
    install_coin_profiles(
        profiles_from_catalog({{"Ergo", "ERG", "autolykos2", "t-rex.exe"}}, resolve));
    EXPECT_EQ(find_profile(" monero ")->key, "xmr");
    EXPECT_EQ(find_profile("XMR")->key, "xmr");
    EXPECT_EQ(find_profile("erg")->name, "Ergo");
    EXPECT_EQ(find_profile(CUSTOM_COIN_NAME), nullptr);
    EXPECT_EQ(find_profile_by_name("Ergo")->key, "erg");
    EXPECT_EQ(find_profile_by_name("erg"), nullptr);
    EXPECT_EQ(&profile_for_coin("Bitcoin"), &profile_by_key("btc"));
    for (auto lookup : {+[](std::string_view v) { profile_for_coin(v); },
                        +[](std::string_view v) { profile_by_name(v); },
                        +[](std::string_view v) { profile_by_key(v); }}) {
        try {
            lookup("Gibtsnicht");
            ADD_FAILURE() << "no LookupError";
        } catch (const LookupError& e) {
            EXPECT_STREQ(e.what(), "Das Coin-Profil „Gibtsnicht“ ist unbekannt.");
            EXPECT_EQ(e.value(), "Gibtsnicht");
        }
    }
}

TEST(CoinProfilesTest, DefaultLocalEndpointsArePartOfTheProfile) {
    install_coin_profiles(profiles_from_catalog(
        {{"Ergo", "ERG", "autolykos2", "t-rex.exe"}, {"Ravencoin", "RVN", "kawpow", "t-rex.exe"}},
        resolve));
    const std::pair<const char*, const char*> expected[] = {
        {"btc", "http://127.0.0.1:8332"}, {"xmr", "127.0.0.1:18081"},
        {"ltc", "http://127.0.0.1:9332"}, {"doge", "http://127.0.0.1:22555"},
        {"rvn", "127.0.0.1:3333"},        {"etc", "127.0.0.1:3333"},
        {"erg", "127.0.0.1:3333"},
    };
    for (const auto& [key, endpoint] : expected) {
        SCOPED_TRACE(key);
        EXPECT_EQ(profile_by_key(key).default_endpoint, endpoint);
        EXPECT_TRUE(is_default_local_endpoint(std::string(" ") + endpoint));
    }
    for (const char* own : {"", "127.0.0.1:18089", "http://127.0.0.1:8333", "localhost:3333"})
        EXPECT_FALSE(is_default_local_endpoint(own)) << own;
}

}  // namespace
}  // namespace tarvelo
