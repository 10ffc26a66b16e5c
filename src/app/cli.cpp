#include "app/cli.h"

#include "app/cli_output.h"
#include "app/option_parser.h"
#include "app/profit_odds_cli.h"
#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "common/errors.h"
#include "common/json_text.h"
#include "common/numbers.h"
#include "common/text.h"
#include "core/coin_catalog.h"
#include "core/coin_profiles.h"
#include "core/electricity_price.h"
#include "core/mining_core.h"
#include "data_sources/network_data.h"
#include "gui/gui_module.h"
#include "miners/miner_adapters.h"
#include "net/app_context.h"
#include "platform/dynamic_library.h"
#include "state/installation_identity.h"
#include "system/power_measurement.h"
#include "system/system_probe.h"

#include <fmt/format.h>

#include <array>
#include <ostream>

namespace tarvelo {

namespace {

struct HashrateUnit {
    std::string_view name;
    double factor;
};

constexpr std::array<HashrateUnit, 5> UNITS{{
    {"h", 1.0},
    {"kh", 1e3},
    {"mh", 1e6},
    {"gh", 1e9},
    {"th", 1e12},
}};

const std::string CUSTOM_COIN = "custom";

// Pads to at least `width` code points; longer text is kept whole.
std::string pad(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t n = code_point_count(text);
    if (n < width) out.append(width - n, ' ');
    return out;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// The four manual network values, named in this order when missing.
struct ManualValues {
    std::optional<double> price_eur, network_hashrate, block_reward, block_time;

    std::vector<std::string> missing() const {
        std::vector<std::string> names;
        if (!price_eur) names.emplace_back("--price-eur");
        if (!network_hashrate) names.emplace_back("--network-hashrate");
        if (!block_reward) names.emplace_back("--block-reward");
        if (!block_time) names.emplace_back("--block-time");
        return names;
    }
};

NetworkSnapshot manual_snapshot(const ManualValues& v, std::string coin, std::string algorithm,
                                std::string source_summary) {
    NetworkSnapshot s;
    s.coin = std::move(coin);
    s.algorithm = std::move(algorithm);
    s.price_eur = *v.price_eur;
    s.network_hashrate_hs = *v.network_hashrate;
    s.block_reward_coin = *v.block_reward;
    s.block_time_seconds = *v.block_time;
    s.source_summary = std::move(source_summary);
    return s;
}

NetworkSnapshot calculation_snapshot(const AppContext& context, const ParsedOptions& o) {
    const std::string coin = *o.text("coin");
    const ManualValues manual{o.real("price-eur"), o.real("network-hashrate"),
                              o.real("block-reward"), o.real("block-time")};
    if (coin == CUSTOM_COIN) {
        if (const auto missing = manual.missing(); !missing.empty())
            throw InvalidValueError("Für custom fehlen: " + join(missing, ", "));
        return manual_snapshot(manual, "Benutzerdefiniert", *o.text("algorithm"),
                               "Manuelle CLI-Eingaben");
    }
    const CoinProfile& profile = profile_by_key(coin);
    if (!profile.live_data_supported) {
        if (const auto missing = manual.missing(); !missing.empty())
            throw InvalidValueError(fmt::format("Für {} ohne Live-Datenquelle fehlen: {}",
                                                profile.name, join(missing, ", ")));
        return manual_snapshot(manual, profile.name, profile.algorithm,
                               "Manuelle CLI-Eingaben für Profil aus coins.json");
    }
    return fetch_snapshot(context, profile.key);
}

void run_calculation(const AppContext& context, const ParsedOptions& o, std::ostream& out) {
    const auto hashrate = o.real("hashrate");
    const auto power = o.real("power-w");
    if (!hashrate || !power)
        throw InvalidValueError("--calculate benötigt --hashrate und --power-w.");
    check_profit_odds_options(o);

    CalculationReport report;
    report.snapshot = calculation_snapshot(context, o);
    report.electricity_price_text = *o.text("electricity-price");
    report.electricity_unit_text = *o.text("electricity-unit");

    const std::string unit_name = *o.text("hashrate-unit");
    double factor = 1.0;
    for (const auto& unit : UNITS)
        if (unit.name == unit_name) factor = unit.factor;
    report.inputs.miner_hashrate_hs = *hashrate * factor;
    report.inputs.power_watts = *power;
    report.inputs.electricity_eur_per_kwh = price_per_kwh(
        report.electricity_price_text, report.electricity_unit_text, "EUR", "Strompreis");
    report.inputs.hardware_cost_eur = *o.real("hardware-cost");
    report.inputs.hardware_residual_eur = *o.real("hardware-residual");
    report.inputs.horizon_days = *o.integer("days");
    report.result = calculate_mining(report.snapshot, report.inputs);

    std::optional<ProfitOddsSection> odds;
    if (o.flag("profit-odds")) odds = profit_odds_section(context, o, report);

    if (o.flag("json")) {
        nlohmann::ordered_json doc = calculation_json(report);
        if (odds) doc["profit_odds"] = profit_odds_json(*odds);
        out << json_text(doc) << '\n';
    } else {
        out << calculation_text(report);
        if (odds) out << profit_odds_text(*odds);
    }
}

void list_coins(bool as_json, std::ostream& out) {
    if (as_json) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& profile : coin_profiles()) list.push_back(profile_json(profile));
        out << json_text(list) << '\n';
        return;
    }
    const std::vector<CoinCatalogEntry> catalog = load_coin_catalog();
    for (const auto& p : coin_profiles()) {
        const MinerAdapter& adapter = adapter_for_coin(p.key, catalog);
        out << pad(p.key, 5) << ' ' << pad(p.name, 18) << ' ' << pad(p.algorithm, 16) << ' '
            << pad(p.hardware_class, 10) << ' ' << pad(adapter.display_name, 12) << ' '
            << (p.live_data_supported ? "Live" : "manuell") << '\n';
        out.flush();
    }
}

void list_miners(bool as_json, std::ostream& out) {
    if (as_json) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& a : miner_adapters()) {
            nlohmann::ordered_json j;
            j["key"] = a.key;
            j["name"] = a.display_name;
            j["coins"] = a.supported_coins;
            j["official_project"] = a.project_url();
            j["fee_note"] = a.fee_note;
            list.push_back(std::move(j));
        }
        out << json_text(list) << '\n';
        return;
    }
    for (const auto& a : miner_adapters()) {
        out << pad(a.display_name, 15) << ' ' << pad(join(a.supported_coins, ","), 15) << ' '
            << a.project_url() << '\n';
        out << "  " << a.fee_note << '\n';
    }
    out << "Die CLI startet und lädt keinen Miner; Bereitstellung und Start erfolgen in der GUI.\n";
}

int run_action(const AppContext& context, const ParsedOptions& o, std::ostream& out) {
    const bool as_json = o.flag("json");
    if (o.flag("system-info")) {
        const SystemInfo info = probe_system();
        if (as_json) {
            out << json_text(system_info_json(info)) << '\n';
        } else {
            for (const auto& line : system_info_lines(info)) out << line << '\n';
        }
        return 0;
    }
    if (o.flag("list-coins")) {
        list_coins(as_json, out);
        return 0;
    }
    if (o.flag("list-miners")) {
        list_miners(as_json, out);
        return 0;
    }
    if (o.flag("benchmark-cpu")) {
        PowerMeter package_meter(power_environment(context), PowerSources::cpu_packages_only);
        const double rate = synthetic_cpu_benchmark(*o.real("benchmark-seconds"));
        const auto package_watts = package_meter.sample().total_watts();
        if (as_json) {
            nlohmann::ordered_json j;
            j["sha256_calls_per_second"] = rate;
            if (package_watts) j["cpu_package_watts"] = *package_watts;
            out << json_text(j) << '\n';
        } else {
            out << format_fixed(rate, 3) << " SHA-256-Aufrufe/s\n"
                << "Kein coin-spezifischer Mining-Benchmark.\n";
            if (package_watts)
                out << "CPU-Paket während des Lasttests: " << format_fixed(*package_watts, 1)
                    << " W\n";
        }
        return 0;
    }
    if (const auto seconds = o.real("measure-power")) {
        const PowerMeasurement measured = measure_power(power_environment(context), *seconds);
        if (as_json) {
            out << json_text(power_measurement_json(measured)) << '\n';
        } else {
            for (const auto& line : power_measurement_lines(measured)) out << line << '\n';
        }
        return 0;
    }
    if (o.flag("calculate")) {
        get_or_create_installation_id(installation_id_path(context.data_folder));
        run_calculation(context, o, out);
        return 0;
    }
    return -1;
}

// Loads the window module and runs the window; the module does its own
// start-up, so nothing of the command line's state is handed over.
int run_window(const std::string& installation_id, std::ostream& err) {
    tarvelo_gui_run_fn run = nullptr;
    try {
        static const platform::DynamicLibrary module(
            program_module_path(platform::module_file_name(TARVELO_GUI_MODULE)));
        run = reinterpret_cast<tarvelo_gui_run_fn>(module.symbol(TARVELO_GUI_RUN));
    } catch (const std::exception& e) {
        err << "Das Programmfenster konnte nicht geladen werden (" << e.what() << ").\n";
        return 1;
    }
    if (run == nullptr) {
        err << "Das Programmfenster konnte nicht geladen werden, weil das Fenstermodul "
               "unvollständig ist.\n";
        return 1;
    }
    const tarvelo_gui_report_fn report = [](const char* message, void* context) {
        *static_cast<std::ostream*>(context) << message << '\n';
    };
    return run(installation_id.c_str(), report, &err);
}

}  // namespace

void load_coin_profiles() {
    install_coin_profiles(profiles_from_catalog(load_coin_catalog(), [](const std::string& name) {
        return adapter_key_for_executable_name(name);
    }));
}

OptionParser build_parser() {
    OptionParser parser(
        std::string(TECHNICAL_NAME),
        "Prüft System, Mining-Kosten, Solo-Blockwahrscheinlichkeit und Direktkauf-Vergleich. "
        "Ohne Parameter startet die GUI.");
    auto flag = [&](std::string name, std::string help) {
        parser.add({{std::move(name)}, OptionKind::flag, std::move(help), "", {}, std::nullopt});
    };
    auto valued = [&](std::vector<std::string> names, OptionKind kind, std::string metavar,
                      std::string help, std::optional<std::string> default_value = std::nullopt) {
        parser.add({std::move(names),
                    kind,
                    std::move(help),
                    std::move(metavar),
                    {},
                    std::move(default_value)});
    };
    parser.add({{"-h", "--help"},
                OptionKind::help,
                "diese Hilfe anzeigen und beenden",
                "",
                {},
                std::nullopt});
    parser.add({{"--version"},
                OptionKind::version,
                "Versionsnummer anzeigen und beenden",
                "",
                {},
                std::nullopt});
    flag("--gui", "GUI ausdrücklich starten");
    flag("--system-info", "erkannte Hardware und Leistungsschätzung ausgeben");
    flag("--benchmark-cpu",
         "synthetischen lokalen SHA-256-Lasttest ausführen; kein Mining-Benchmark");
    valued({"--benchmark-seconds"}, OptionKind::real, "SEKUNDEN",
           "Dauer des synthetischen Tests in Sekunden (Standard: 2)", "2.0");
    valued({"--measure-power"}, OptionKind::real, "SEKUNDEN",
           "Leistung von CPU-Paket und Grafikkarten so viele Sekunden lang messen, wo das System "
           "es erlaubt");
    flag("--calculate", "Mining-Kosten berechnen");
    flag("--list-coins", "alle eingebauten Coin-Profile und Hardwareklassen ausgeben");
    flag("--list-miners", "Miner-Adapter, unterstützte Coins und offizielle Quellen ausgeben");

    std::vector<std::string> coins = coin_keys();
    const std::string keys = join(coins, "|");
    coins.push_back(CUSTOM_COIN);
    parser.add({{"--coin"},
                OptionKind::choice,
                "Live-Profil " + keys + " oder custom (Standard: xmr)",
                "{" + join(coins, ",") + "}",
                coins,
                "xmr"});
    valued({"--hashrate"}, OptionKind::real, "HASHRATE", "eigene Hashrate");
    std::vector<std::string> units;
    for (const auto& u : UNITS) units.emplace_back(u.name);
    parser.add({{"--hashrate-unit"},
                OptionKind::choice,
                "h, kh, mh, gh oder th (Standard: h)",
                "{" + join(units, ",") + "}",
                units,
                "h"});
    valued({"--power-w"}, OptionKind::real, "WATT", "Leistungsaufnahme an der Steckdose");
    valued(
        {"--electricity-price", "--electricity-ct"}, OptionKind::text, "PREIS",
        "Strompreiswert; --electricity-ct bleibt als kompatibler Alias erhalten (Standard: 40.55)",
        "40.55");
    valued({"--electricity-unit"}, OptionKind::text, "EINHEIT",
           "frei eingebbare Einheit des Strompreises, zum Beispiel ct/kWh, EUR/kWh oder EUR/MWh "
           "(Standard: ct/kWh)",
           "ct/kWh");
    valued({"--hardware-cost"}, OptionKind::real, "EURO", "Hardwarekosten in Euro", "0.0");
    valued({"--hardware-residual"}, OptionKind::real, "EURO", "Restwert in Euro", "0.0");
    valued({"--days"}, OptionKind::integer, "TAGE", "Betrachtungszeitraum in Tagen", "365");
    valued({"--price-eur"}, OptionKind::real, "EURO",
           "Coin-Kurs für custom oder Profile ohne Live-Datenquelle");
    valued({"--network-hashrate"}, OptionKind::real, "HS",
           "Netzwerk-Hashrate H/s für custom oder Profile ohne Live-Datenquelle");
    valued({"--block-reward"}, OptionKind::real, "COINS",
           "Coins je Block für custom oder Profile ohne Live-Datenquelle");
    valued({"--block-time"}, OptionKind::real, "SEKUNDEN",
           "Sekunden je Block für custom oder Profile ohne Live-Datenquelle");
    valued({"--algorithm"}, OptionKind::text, "NAME",
           "Algorithmus für custom; Katalogprofile verwenden coins.json", "Benutzerdefiniert");
    flag("--json", "Ergebnis als JSON ausgeben");

    add_profit_odds_options(parser);
    return parser;
}

int run_command_line(const AppContext& context, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err) {
    const OptionParser parser = build_parser();
    ParsedOptions options;
    try {
        options = parser.parse(args);
    } catch (const OptionError& e) {
        err << parser.usage() << parser.program() << ": Fehler: " << e.what() << '\n';
        return 2;
    }
    if (options.help_requested) {
        out << parser.help();
        return 0;
    }
    if (options.version_requested) {
        out << APP_NAME << ' ' << VERSION << '\n';
        return 0;
    }
    try {
        const int status = run_action(context, options, out);
        if (status >= 0) return status;
    } catch (const std::exception& e) {
        out.flush();
        err << "Fehler: " << user_message(e) << '\n';
        return 2;
    }
    try {
        const std::string installation_id =
            get_or_create_installation_id(installation_id_path(context.data_folder));
        return run_window(installation_id, err);
    } catch (const std::exception& e) {
        err << "Fehler: " << user_message(e) << '\n';
        return 2;
    }
}

}  // namespace tarvelo
