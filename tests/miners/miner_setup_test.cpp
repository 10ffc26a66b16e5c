#include "miners/miner_setup.h"

#include "common/errors.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarvelo {
namespace {

using test::TempFolder;

constexpr MinerPlatform WIN = MinerPlatform::Windows;
constexpr MinerPlatform LINUX = MinerPlatform::Linux;

class MinerSetupTest : public ::testing::Test {
  protected:
    const bool installed_ = (install_coin_profiles(builtin_profiles()), true);
    const CoinProfile& monero = profile_by_key("xmr");
    const CoinProfile& bitcoin = profile_by_key("btc");
};

TEST_F(MinerSetupTest, ProgramWordsFollowTheAdapterRow) {
    EXPECT_EQ(miner_label(get_adapter("xmrig", WIN), monero), "Miner-EXE (xmrig.exe)");
    EXPECT_EQ(miner_label(get_adapter("xmrig", LINUX), monero), "Miner-Programm (xmrig)");
    EXPECT_EQ(miner_label(get_adapter("cpuminer", WIN), bitcoin), "Miner-EXE (cpuminer-sse2.exe)");
    CoinProfile bare = monero;
    bare.test_miner.clear();
    EXPECT_EQ(miner_label(get_adapter("xmrig", WIN), bare), "Miner-EXE (XMRig)");

    EXPECT_EQ(miner_info(get_adapter("xmrig", WIN), monero),
              "XMRig: CPU-Miner für Monero/RandomX. XMRig verwendet standardmäßig eine "
              "Entwickler-Donation von 1 %. Vorgabe aus coins.json: xmrig.exe. Eine Bereitstellung "
              "startet noch kein Mining.");
    EXPECT_EQ(miner_info(get_adapter("xmrig", LINUX), monero),
              "XMRig: CPU-Miner für Monero/RandomX. XMRig verwendet standardmäßig eine "
              "Entwickler-Donation von 1 %. Vorgabe aus coins.json: xmrig. Eine Bereitstellung "
              "startet noch kein Mining.");
    // The catalog's program in the Linux row of the miner it names, not of the coin's adapter.
    const CoinProfile& ravencoin = profile_by_key("rvn");
    const std::string info = miner_info(get_adapter("trex", LINUX), ravencoin);
    EXPECT_NE(info.find(" Vorgabe aus coins.json: miner. "), std::string::npos) << info;
    EXPECT_NE(miner_info(get_adapter("xmrig", LINUX), bare).find("coins.json: keine. "),
              std::string::npos);
}

TEST_F(MinerSetupTest, EndpointLabelsAndServicesPerMiner) {
    struct Row {
        const char* key;
        const char* label;
        const char* service;
    };
    for (const Row& row :
         {Row{"xmrig", "Lokaler Monero-Node", "Monero-Node"},
          Row{"cpuminer", "Lokaler Node (RPC-URL)", "Full-Node-RPC"},
          Row{"gminer", "Lokaler Solo-Stratum-Dienst", "lokale Solo-Stratum-Dienst"},
          Row{"trex", "Lokaler Solo-Stratum-Dienst", "lokale Solo-Stratum-Dienst"}}) {
        for (MinerPlatform platform : {WIN, LINUX}) {
            SCOPED_TRACE(row.key);
            EXPECT_EQ(get_adapter(row.key, platform).endpoint_label, row.label);
            EXPECT_EQ(get_adapter(row.key, platform).service_name, row.service);
        }
    }
    EXPECT_EQ(service_unreachable_message(get_adapter("cpuminer", WIN), "http://127.0.0.1:8332"),
              "Der Full-Node-RPC ist unter http://127.0.0.1:8332 nicht erreichbar. Starten und "
              "synchronisieren Sie zuerst den lokalen Dienst auf diesem Rechner.");
}

TEST_F(MinerSetupTest, DefaultEndpointsFollowTheCoinOwnLocalOnesStay) {
    struct Case {
        const char* current;
        const char* coin;
        const char* shown;
    };
    const Case cases[] = {
        {"", "btc", "http://127.0.0.1:8332"},
        {"127.0.0.1:18081", "btc", "http://127.0.0.1:8332"},  // Monero's default follows the coin
        {" http://127.0.0.1:9332 ", "xmr", "127.0.0.1:18081"},
        {"127.0.0.1:3333", "ltc", "http://127.0.0.1:9332"},
        {"http://127.0.0.1:22555", "rvn", "127.0.0.1:3333"},
        {"127.0.0.1:18089", "btc", "127.0.0.1:18089"},  // a person's own local endpoint
        {" [::1]:4444 ", "doge", " [::1]:4444 "},
        {"localhost:5555", "etc", "localhost:5555"},
        {"pool.example.com:3333", "xmr", "127.0.0.1:18081"},  // not local
        {"127.0.0.1", "xmr", "127.0.0.1:18081"},              // malformed
        {"127.0.0.1:3333@evil:1", "xmr", "127.0.0.1:18081"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_EQ(endpoint_for_coin(c.current, profile_by_key(c.coin)), c.shown);
    }
}

TEST_F(MinerSetupTest, MiningNeedsABuiltInProfile) {
    EXPECT_EQ(&mining_profile(" monero "), &monero);
    for (const char* name : {"Benutzerdefiniert", "Gibtsnicht", "xmr", ""}) {
        SCOPED_TRACE(name);
        try {
            mining_profile(name);
            ADD_FAILURE() << "kein Fehler";
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), "Der Minerstart benötigt ein eingebautes Coin-Profil.");
        }
    }
}

TEST_F(MinerSetupTest, OriginOfTheProgram) {
    TempFolder dir;
    const auto exe = dir.write("miners/xmrig/6.22.2/xmrig-6.22.2/xmrig.exe", "MZ");
    EXPECT_FALSE(find_miner_provenance(exe).has_value());
    EXPECT_EQ(origin_note(std::nullopt, WIN),
              "Manuell ausgewählte EXE; Herkunft wurde von der App nicht geprüft.");
    EXPECT_EQ(origin_note(std::nullopt, LINUX),
              "Manuell ausgewähltes Programm; Herkunft wurde von der App nicht geprüft.");

    nlohmann::ordered_json record{{"schema", "kelbrand.miner-provenance.v1"},
                                  {"adapter", "xmrig"},
                                  {"miner", "XMRig"},
                                  {"github_repo", "xmrig/xmrig"},
                                  {"project_url", "https://github.com/xmrig/xmrig"},
                                  {"tag", "v6.22.2"},
                                  {"asset_name", "xmrig-6.22.2-windows-x64.zip"},
                                  {"asset_url", "https://example.invalid/a.zip"},
                                  {"archive_sha256", "ab12"},
                                  {"checksum_verified", true},
                                  {"checksum_source", "SHA256SUMS"},
                                  {"installed_at_utc", "2026-12-16T00:00:00Z"},
                                  {"executable_relative", "xmrig-6.22.2/xmrig.exe"}};
    dir.write("miners/xmrig/6.22.2/provenance.json", record.dump());
    const std::optional<MinerProvenance> found = find_miner_provenance(exe);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->adapter, "xmrig");
    EXPECT_EQ(found->github_repo, "xmrig/xmrig");
    EXPECT_EQ(found->tag, "v6.22.2");
    EXPECT_EQ(found->asset_url, "https://example.invalid/a.zip");
    EXPECT_EQ(found->archive_sha256, "ab12");
    EXPECT_TRUE(found->checksum_verified);
    EXPECT_EQ(found->checksum_source, "SHA256SUMS");
    EXPECT_EQ(found->installed_at_utc, "2026-12-16T00:00:00Z");
    EXPECT_EQ(found->executable_relative, "xmrig-6.22.2/xmrig.exe");
    EXPECT_EQ(origin_note(found, WIN),
              "Bereitgestellt aus xmrig/xmrig v6.22.2; SHA-256 bestätigt.");
    MinerProvenance unverified = *found;
    unverified.checksum_verified = false;
    EXPECT_EQ(origin_note(unverified, LINUX),
              "Bereitgestellt aus xmrig/xmrig v6.22.2; keine separate Upstream-Prüfsumme.");

    record["checksum_verified"] = "ja";  // not the installer's form: no record
    dir.write("miners/xmrig/6.22.2/provenance.json", record.dump());
    EXPECT_FALSE(find_miner_provenance(exe).has_value());
}

TEST_F(MinerSetupTest, BenchmarkQuestionNamesTheRunningSystem) {
    EXPECT_EQ(xmrig_benchmark_question(4, 50, "Windows"),
              "XMRig verwendet höchstens 4 CPU-Thread(s) (50-%-Vorgabe) und läuft mit niedriger "
              "Priorität. Die tatsächliche Windows-Auslastung kann kurzzeitig abweichen. Es wird "
              "keine Mining-Verbindung aufgebaut und kein Coin gemined. Fortfahren?");
    EXPECT_NE(xmrig_benchmark_question(1, 10, "Linux")
                  .find("1 CPU-Thread(s) (10-%-Vorgabe) und läuft mit niedriger Priorität. Die "
                        "tatsächliche Linux-Auslastung"),
              std::string::npos);
}

}  // namespace
}  // namespace tarvelo
