// The command line run in-process with a context made by the test, and a few runs of the real
// program for what only a separate process shows: exit status, start-up errors, the catalog beside
// the executable and the window branch.
#include "app/cli.h"
#include "common/app_paths.h"
#include "common/json_text.h"
#include "net/app_context.h"
#include "support/fake_power_tree.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using test::ProgramOutput;
using test::ScopedEnv;
using test::TempFolder;

class CliTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { load_coin_profiles(); }

    CliTest() {
        context.data_folder = data_folder();
        // No power source of this machine reaches the output.
        context.sysfs_root = power_.root();
        context.nvidia_smi = power_.missing_program();
    }

    // One invocation in this process, as the program runs it after start-up.
    ProgramOutput run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        ProgramOutput result;
        result.exit_code = run_command_line(context, args, out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    ProgramOutput run_binary(const fs::path& binary, const std::vector<std::string>& args,
                             std::optional<std::string> display = std::nullopt) {
        return test::run_program(binary, args,
                                 {{"LOCALAPPDATA", (home_.path() / "local").string()},
                                  {"HOME", home_.path().string()},
                                  {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                  {"XDG_DATA_HOME", (home_.path() / "data").string()},
                                  {"DISPLAY", std::move(display)},
                                  {"WAYLAND_DISPLAY", std::nullopt},
                                  {"QT_QPA_PLATFORM", std::nullopt}});
    }

    // A copy of the program in its own folder, with the given catalog beside it.
    fs::path program_with_catalog(std::string_view catalog) {
        const fs::path dir = home_.path() / "app";
        fs::create_directories(dir);
        fs::copy_file(test::tarvelo_binary(), dir / "tarvelo",
                      fs::copy_options::overwrite_existing);
        home_.write("app/coins.json", catalog);
        return dir / "tarvelo";
    }

    // Where the real program, run by run_binary, keeps its data.
    fs::path data_folder() const { return home_.path() / "local" / "KelbrandSoftware" / "Tarvelo"; }

    TempFolder home_;
    test::FakePowerTree power_;
    // The installation ID's second store lies below the configuration folder.
    ScopedEnv config_{"XDG_CONFIG_HOME", (home_.path() / "config").c_str()};
    AppContext context;
};

const std::vector<std::string> kCustom = {
    "--calculate", "--coin",       "custom", "--hashrate",         "5000", "--power-w",
    "65",          "--price-eur",  "150",    "--network-hashrate", "3e9",  "--block-reward",
    "0.6",         "--block-time", "120"};

TEST_F(CliTest, CustomCalculationPrintsTwelveLines) {
    const auto r = run(kCustom);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Benutzerdefiniert / Benutzerdefiniert\n"
              "Coins pro Tag: 0.00072\n"
              "Brutto pro Tag: 0.11 EUR\n"
              "Verwendeter Strompreis: 40.55 ct/kWh\n"
              "Strom pro Tag: 0.63 EUR\n"
              "Ergebnis pro Tag: -0.52 EUR\n"
              "Strom-Break-even: 6.92308 ct/kWh\n"
              "Direktkauf-Verhältnis: 0.170729 Mining-Coins je Direktkauf-Coin\n"
              "Erwartete Zeit zum ersten Block: 833.333 Tage\n"
              "Trefferchance in 365 Tagen: 35.467422 %\n"
              "Volle Blockbelohnung: 0.6 Benutzerdefiniert\n"
              "Solo: tatsächliches Ergebnis ist zunächst 0 oder eine volle Blockbelohnung.\n");
}

TEST_F(CliTest, TheProgramPrintsTheSameAndEndsWithTheSameStatus) {
    const auto in_process = run(kCustom);
    const auto r = run_binary(test::tarvelo_binary(), kCustom);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, in_process.out);
    EXPECT_EQ(r.err, "");
    const auto failed = run_binary(test::tarvelo_binary(), {"--calculate", "--coin", "custom"});
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "Fehler: --calculate benötigt --hashrate und --power-w.\n");
}

TEST_F(CliTest, PrefixesEqualsValuesAndTheAliasGiveTheSameResult) {
    const auto r =
        run({"--calc", "--coin=custom", "--hashrate=5", "--hashrate-unit", "kh", "--power=65",
             "--price-eur", "150", "--network-h", "3e9", "--block-r", "0.6", "--block-t", "120",
             "--electricity-ct", "405,5", "--electricity-unit", "€/MWh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::HasSubstr("Verwendeter Strompreis: 405.5 €/MWh\n"));
    EXPECT_THAT(r.out, ::testing::HasSubstr("Strom-Break-even: 69.2308 €/MWh\n"));
    EXPECT_THAT(r.out, ::testing::HasSubstr("Coins pro Tag: 0.00072\n"));
}

TEST_F(CliTest, JsonOutputMatchesTheReferenceDocument) {
    const auto r = run({"--calculate", "--coin",
                        "custom",      "--hashrate",
                        "2.5",         "--hashrate-unit",
                        "kh",          "--power-w",
                        "65",          "--price-eur",
                        "150",         "--network-hashrate",
                        "3e9",         "--block-reward",
                        "0.6",         "--block-time",
                        "120",         "--electricity-price",
                        "0",           "--electricity-unit",
                        "€/MWh",       "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, test::read_text(test::fixture_path("cli_calculate_custom_zero_price.json")));
}

TEST_F(CliTest, CalculationErrorsEndWithStatusTwo) {
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--calculate", "--coin", "custom", "--power-w", "65"},
         "Fehler: --calculate benötigt --hashrate und --power-w.\n"},
        {{"--calculate", "--coin", "custom", "--hashrate", "1", "--power-w", "65", "--price-eur",
          "1", "--block-reward", "1"},
         "Fehler: Für custom fehlen: --network-hashrate, --block-time\n"},
        {{"--calculate", "--coin", "erg", "--hashrate", "1", "--power-w", "65"},
         "Fehler: Für Ergo ohne Live-Datenquelle fehlen: --price-eur, --network-hashrate, "
         "--block-reward, "
         "--block-time\n"},
        {{"--calculate", "--coin", "custom", "--hashrate", "0", "--power-w", "65", "--price-eur",
          "1", "--network-hashrate", "1", "--block-reward", "1", "--block-time", "1"},
         "Fehler: Miner-Hashrate muss größer als 0 sein.\n"},
        {{"--calculate", "--coin", "custom", "--hashrate", "1", "--power-w", "65", "--price-eur",
          "1", "--network-hashrate", "1", "--block-reward", "1", "--block-time", "1",
          "--electricity-unit", "$/kWh"},
         "Fehler: Die Strompreiseinheit „$/kWh“ ist für EUR nicht eindeutig. Beispiele: ct/kWh, "
         "€/kWh oder "
         "€/MWh.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliTest, CatalogCoinCalculatesFromManualValues) {
    const auto r =
        run({"--calculate", "--coin",         "erg", "--hashrate",   "100", "--hashrate-unit",
             "mh",          "--power-w",      "200", "--price-eur",  "1.2", "--network-hashrate",
             "2e13",        "--block-reward", "3",   "--block-time", "120", "--algorithm",
             "ignoriert",   "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["snapshot"]["coin"], "Ergo");
    EXPECT_EQ(doc["snapshot"]["algorithm"], "autolykos2");
    EXPECT_EQ(doc["snapshot"]["source_summary"], "Manuelle CLI-Eingaben für Profil aus coins.json");
    EXPECT_EQ(doc["inputs"]["miner_hashrate_hs"], 1e8);
}

TEST_F(CliTest, ParserErrorsShowUsageAndEndWithStatusTwo) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--coin", "BTC"},
                                                 {"--hashrate-unit", "KH"},
                                                 {"--hashrate", "x"},
                                                 {"--nope"},
                                                 {"--hashrate="}}) {
        const auto r = run(args);
        EXPECT_EQ(r.exit_code, 2) << args.front();
        EXPECT_THAT(r.err, ::testing::StartsWith("Aufruf: Tarvelo [-h]"));
        EXPECT_THAT(r.err, ::testing::HasSubstr("\nTarvelo: Fehler: "));
    }
}

TEST_F(CliTest, VersionAndHelp) {
    auto r = run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Tarvelo 0.10.2\n");
    r = run({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(
        r.out, ::testing::HasSubstr("Prüft System, Mining-Kosten, Solo-Blockwahrscheinlichkeit und "
                                    "Direktkauf-Vergleich. Ohne Parameter startet die GUI."));
    EXPECT_THAT(r.out,
                ::testing::HasSubstr("Live-Profil btc|xmr|ltc|doge|rvn|etc|erg|ethw|cfx|firo|zano "
                                     "oder custom (Standard: xmr)"));
}

TEST_F(CliTest, ListsCoinsOfTheShippedCatalog) {
    auto r = run({"--list-coins"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out,
                ::testing::StartsWith(
                    "btc   Bitcoin            SHA-256          ASIC       cpuminer-opt Live\n"
                    "xmr   Monero             RandomX          CPU        XMRig        Live\n"));
    EXPECT_THAT(r.out,
                ::testing::HasSubstr(
                    "etc   Ethereum Classic   ETCHash          GPU / ASIC T-Rex        Live\n"
                    "erg   Ergo               autolykos2       GPU        T-Rex        manuell\n"));
    EXPECT_THAT(r.out,
                ::testing::EndsWith(
                    "zano  Zano               progpowz         GPU        T-Rex        manuell\n"));

    r = run({"--list-coins", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto list = nlohmann::ordered_json::parse(r.out);
    ASSERT_EQ(list.size(), 11u);
    std::vector<std::string> keys;
    for (auto it = list[6].begin(); it != list[6].end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ::testing::ElementsAre("key", "name", "ticker", "algorithm", "hardware_class",
                                             "default_hashrate", "default_hashrate_unit",
                                             "calculation_note", "miner_adapter_key", "test_miner",
                                             "live_data_supported"));
    EXPECT_EQ(list[6]["key"], "erg");
    EXPECT_EQ(list[6]["live_data_supported"], false);
    EXPECT_EQ(list[0]["default_hashrate"], "0,001");
}

TEST_F(CliTest, ListsMiners) {
    auto r = run({"--list-miners"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out,
                ::testing::StartsWith(
                    "XMRig           xmr             https://github.com/xmrig/xmrig\n"
                    "  XMRig verwendet standardmäßig eine Entwickler-Donation von 1 %.\n"
                    "cpuminer-opt    btc,ltc,doge    https://github.com/JayDDee/cpuminer-opt\n"));
    EXPECT_THAT(
        r.out,
        ::testing::HasSubstr(
            "T-Rex           rvn,etc,erg,ethw,cfx,firo,zano https://github.com/trexminer/T-Rex\n"));
    EXPECT_THAT(r.out, ::testing::EndsWith("Die CLI startet und lädt keinen Miner; Bereitstellung "
                                           "und Start erfolgen in der GUI.\n"));
    r = run({"--list-miners", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto list = nlohmann::ordered_json::parse(r.out);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2]["key"], "gminer");
    EXPECT_EQ(list[2]["coins"], nlohmann::ordered_json::array({"rvn", "etc"}));
    EXPECT_EQ(list[2]["official_project"], "https://github.com/develsoftware/GMinerRelease");
}

TEST_F(CliTest, CatalogBesideTheExecutableTakesPrecedence) {
    const auto program = program_with_catalog(
        R"([{"coin": "Ravencoin Neu", "ticker": "rvn", "algo": "KawPow", "test_miner": "miner.exe"},
            {"coin": "Kaspa", "ticker": "KAS", "algo": "kheavyhash", "test_miner": "t-rex.exe"}])");
    const auto r = run_binary(program, {"--list-coins"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out,
                ::testing::HasSubstr(
                    "rvn   Ravencoin Neu      kawpow           GPU        GMiner       Live\n"));
    EXPECT_THAT(r.out,
                ::testing::EndsWith(
                    "kas   Kaspa              kheavyhash       GPU        T-Rex        manuell\n"));
}

TEST_F(CliTest, InvalidCatalogStopsEveryCommandWithStatusOne) {
    const struct {
        const char* catalog;
        const char* message;
    } cases[] = {
        {"\xEF\xBB\xBF[]", "coins.json ist ungültig (Zeile 1, Spalte 1)."},
        {"[\n  {\"coin\": \"Ä\", \"ticker\": x}\n]",
         "coins.json ist ungültig (Zeile 2, Spalte 27)."},
        {"{}", "coins.json muss eine nicht leere JSON-Liste enthalten."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto program = program_with_catalog(c.catalog);
        const auto r = run_binary(program, {"--version"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("Die Software konnte nicht gestartet werden:\n\n") +
                             c.message + "\n");
    }
}

TEST_F(CliTest, WithoutActionTheWindowOpensOnlyOnAReachableDisplay) {
    const fs::path id_file =
        home_.path() / "local" / "KelbrandSoftware" / "Tarvelo" / "installation-id.txt";
    // No display at all, and a display name with no X server behind it.
    for (const std::optional<std::string>& display :
         {std::optional<std::string>{}, std::optional<std::string>{":97"}}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, {"--json"}, {"--coin", "btc"}, {"--gui"}}) {
            SCOPED_TRACE(display.value_or("-") + " " + (args.empty() ? "" : args.front()));
            fs::remove(id_file);
            const auto r = run_binary(test::tarvelo_binary(), args, display);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, "");
#if TARVELO_WINDOW_MODULE_BUILT
            EXPECT_EQ(r.err,
                      "Das Programmfenster kann nicht geöffnet werden, weil keine grafische "
                      "Anzeige erreichbar ist.\n");
#else
            // Built without the window: the missing module is named, nothing else happens.
            EXPECT_THAT(r.err,
                        ::testing::StartsWith("Das Programmfenster konnte nicht geladen werden ("));
#endif
            EXPECT_TRUE(fs::exists(id_file));  // the ID comes before the window
        }
    }
}

TEST_F(CliTest, CalculationCreatesTheInstallationIdInTheContextsFolderOnceAndKeepsIt) {
    ScopedEnv local("LOCALAPPDATA", (home_.path() / "elsewhere").c_str());
    context.data_folder = home_.path() / "context";
    ASSERT_EQ(run(kCustom).exit_code, 0);
    const fs::path id_file = home_.path() / "context" / "installation-id.txt";
    const std::string first = test::read_text(id_file);
    EXPECT_THAT(first,
                ::testing::MatchesRegex(
                    "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n?"));
    ASSERT_EQ(run(kCustom).exit_code, 0);
    EXPECT_EQ(test::read_text(id_file), first);
    EXPECT_FALSE(fs::exists(home_.path() / "elsewhere"));
}

TEST_F(CliTest, LiveDataComesFromTheContextsServices) {
    context.services = ServiceAddresses::from_file_or_error((home_.path() / "fehlt.json").string());
    const auto r = run({"--calculate", "--coin", "xmr", "--hashrate", "1", "--power-w", "1"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Fehler: Die Dienstadressen-Datei „" + (home_.path() / "fehlt.json").string() +
                         "“ konnte nicht gelesen werden.\n");
    // Work that needs no service still runs with the same context.
    EXPECT_EQ(run(kCustom).exit_code, 0);
}

TEST_F(CliTest, SystemReportComesFirstInTheDispatchOrder) {
    auto r = run({"--calculate", "--system-info", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto info = nlohmann::ordered_json::parse(r.out);
    EXPECT_TRUE(info.contains("suggested_power_watts"));
    EXPECT_FALSE(fs::exists(home_.path() / "local"));  // the calculation did not run
    r = run({"--system-info"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::StartsWith("CPU: "));
    EXPECT_THAT(r.out, ::testing::HasSubstr("\nLeistungsschätzung: "));
}

TEST_F(CliTest, LoadTestReportsItsRate) {
    auto r = run({"--benchmark-cpu", "--benchmark-seconds", "0.05"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(
        r.out,
        ::testing::MatchesRegex(
            "[0-9]+\\.[0-9]{3} SHA-256-Aufrufe/s\nKein coin-spezifischer Mining-Benchmark\\.\n"));
    r = run({"--benchmark-cpu", "--benchmark-seconds", "0.05", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto j = nlohmann::ordered_json::parse(r.out);
    EXPECT_GT(j["sha256_calls_per_second"].get<double>(), 0.0);
    EXPECT_EQ(j.size(), 1u);  // no readable package counter, nothing more
}

TEST_F(CliTest, LoadTestAddsThePackagePowerWhereTheCounterIsReadable) {
    power_.add_zone(0, "package-0", 262143328850);
    power_.run_counter(0, 40.0, 262143328850);
    power_.start_counters();
    auto r = run({"--benchmark-cpu", "--benchmark-seconds", "0.4"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out,
                ::testing::MatchesRegex("[0-9]+\\.[0-9]{3} SHA-256-Aufrufe/s\n"
                                        "Kein coin-spezifischer Mining-Benchmark\\.\n"
                                        "CPU-Paket während des Lasttests: [0-9]+\\.[0-9] W\n"));
    const std::string label = "Lasttests: ";
    const std::size_t at = r.out.find(label);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::stod(r.out.substr(at + label.size())), 40.0, 16.0);
    r = run({"--benchmark-cpu", "--benchmark-seconds", "0.2", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto j = nlohmann::ordered_json::parse(r.out);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_NEAR(j["cpu_package_watts"].get<double>(), 40.0, 16.0);
}

// Fixed readings: an AMD card at 100 W, two NVIDIA cards of which one says [N/A], no CPU counter.
void fixed_sources(test::FakePowerTree& power, AppContext& context) {
    power.add_card("card0", "0x1002", {{"power1_average", "100000000\n"}});
    context.nvidia_smi = power.write_nvidia_smi(
        "echo '0, NVIDIA GeForce RTX 3070, 115.00'; echo '1, NVIDIA GeForce GTX 1080, Ti, "
        "[N/A]'\n");
}

TEST_F(CliTest, MeasurePowerPrintsEachSourceOrWhyNot) {
    fixed_sources(power_, context);
    auto r = run({"--measure-power", "0.3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string powercap = (power_.root() / "class" / "powercap").string();
    const std::size_t first_end = r.out.find('\n');
    EXPECT_THAT(r.out.substr(0, first_end), ::testing::MatchesRegex("Messdauer: 0\\.[3-6] s"));
    EXPECT_EQ(r.out.substr(first_end + 1),
              "CPU-Paket: nicht messbar. Dieses System bietet unter " + powercap +
                  " keinen Energiezähler für das CPU-Paket; es bleibt bei der Schätzung.\n"
                  "GPU 0 (NVIDIA GeForce RTX 3070): 115.0 W\n"
                  "GPU 1 (NVIDIA GeForce GTX 1080, Ti): nicht messbar. Die Karte meldet keine "
                  "Leistungsaufnahme ([N/A]).\n"
                  "GPU card0 (AMD-Grafikkarte): 100.0 W\n"
                  "Summe: 215.0 W\n"
                  "Hinweis: gemessen, ohne Netzteilverluste und übrige Komponenten; eine Messung "
                  "an der Steckdose bleibt genauer.\n");

    r = run({"--measure-power=0.3", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto j = nlohmann::ordered_json::parse(r.out);
    EXPECT_GE(j["seconds"].get<double>(), 0.3);
    const std::string seconds = json_text(j["seconds"]);
    const std::string expected =
        R"J({
  "seconds": )J" +
        seconds + R"J(,
  "sources": [
    {
      "kind": "cpu_package",
      "name": "CPU-Paket",
      "watts": null,
      "reason": "Dieses System bietet unter )J" +
        powercap + R"J( keinen Energiezähler für das CPU-Paket; es bleibt bei der Schätzung."
    },
    {
      "kind": "nvidia",
      "name": "GPU 0 (NVIDIA GeForce RTX 3070)",
      "watts": 115.0,
      "reason": null
    },
    {
      "kind": "nvidia",
      "name": "GPU 1 (NVIDIA GeForce GTX 1080, Ti)",
      "watts": null,
      "reason": "Die Karte meldet keine Leistungsaufnahme ([N/A])."
    },
    {
      "kind": "amd",
      "name": "GPU card0 (AMD-Grafikkarte)",
      "watts": 100.0,
      "reason": null
    }
  ],
  "total_watts": 215.0
}
)J";
    EXPECT_EQ(r.out, expected);
}

TEST_F(CliTest, MeasurePowerWithoutAnySourceAndWithABadDuration) {
    auto r = run({"--measure-power", "0.1", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto j = nlohmann::ordered_json::parse(r.out);
    EXPECT_TRUE(j["total_watts"].is_null());
    ASSERT_EQ(j["sources"].size(), 3u);
    EXPECT_EQ(j["sources"][1]["reason"],
              "nvidia-smi wurde nicht gefunden; ohne NVIDIA-Treiber ist keine NVIDIA-Karte "
              "messbar.");
    r = run({"--measure-power", "0.1"});
    EXPECT_THAT(r.out, ::testing::EndsWith(
                           "\nSumme: keine Quelle messbar; es bleibt bei der Schätzung.\n"));
    for (const char* bad : {"0", "-2"}) {
        r = run({"--measure-power", bad});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Fehler: Die Messdauer muss größer als 0 sein.\n");
    }
}

TEST_F(CliTest, TheProgramTakesThePowerSourcesFromTheEnvironment) {
    fixed_sources(power_, context);
    const auto r = test::run_program(test::tarvelo_binary(), {"--measure-power", "0.1", "--json"},
                                     {{"LOCALAPPDATA", (home_.path() / "local").string()},
                                      {"HOME", home_.path().string()},
                                      {"TARVELO_SYSFS_ROOT", power_.root().string()},
                                      {"TARVELO_NVIDIA_SMI", context.nvidia_smi.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(r.out)["total_watts"], 215.0);
}

TEST_F(CliTest, ReadOnlyCommandsWriteNothingToTheDataFolder) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list-coins"}, {"--list-miners"}, {"--version"}}) {
        EXPECT_EQ(run(args).exit_code, 0);
    }
    EXPECT_FALSE(fs::exists(home_.path() / "local"));
}

}  // namespace
}  // namespace tarvelo
