#include "miners/miner_adapters.h"

#include "common/errors.h"
#include "common/text.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/program_file.h"
#include "platform/utf8_path.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

std::vector<MinerAdapter> make_windows_adapters() {
    return {
        {"xmrig",
         "XMRig",
         "xmrig/xmrig",
         R"(^xmrig-[0-9.]+-windows-x64\.zip$)",
         {R"(^xmrig\.exe$)"},
         {"xmrig.exe"},
         {"xmr"},
         "XMRig verwendet standardmäßig eine Entwickler-Donation von 1 %.",
         "CPU-Miner für Monero/RandomX.",
         "Lokaler Monero-Node",
         "Monero-Node"},
        {"cpuminer",
         "cpuminer-opt",
         "JayDDee/cpuminer-opt",
         R"(^cpuminer-opt-[0-9.]+-windows\.zip$)",
         {R"(^cpuminer-[a-z0-9-]+\.exe$)"},
         // Most compatible build first.
         {"cpuminer-sse2.exe", "cpuminer-aes-sse42.exe", "cpuminer-avx.exe", "cpuminer-avx2.exe"},
         {"btc", "ltc", "doge"},
         "cpuminer-opt nennt keine eingebaute Entwicklergebühr.",
         "CPU-Miner für SHA-256d und Scrypt. Auf normalen PCs ist er gegenüber ASICs praktisch "
         "nicht wettbewerbsfähig.",
         "Lokaler Node (RPC-URL)",
         "Full-Node-RPC"},
        {"gminer",
         "GMiner",
         "develsoftware/GMinerRelease",
         R"(^gminer_[0-9_]+_windows64\.zip$)",
         {R"(^miner\.exe$)"},
         {"miner.exe"},
         {"rvn", "etc"},
         "GMiner nennt für KAWPOW und ETCHash derzeit 2 % Entwicklergebühr.",
         "GPU-Miner für Ravencoin/KAWPOW und Ethereum Classic/ETCHash.",
         "Lokaler Solo-Stratum-Dienst",
         "lokale Solo-Stratum-Dienst"},
        {"trex",
         "T-Rex",
         "trexminer/T-Rex",
         R"(^t-rex-[0-9.]+-win\.zip$)",
         {R"(^t-rex\.exe$)"},
         {"t-rex.exe"},
         {"rvn", "etc", "erg", "ethw", "cfx", "firo", "zano"},
         "T-Rex nennt 1 % Entwicklergebühr für die meisten Algorithmen und 2 % für Autolykos2 und "
         "Octopus; T-Rex benötigt eine NVIDIA-GPU.",
         "NVIDIA-GPU-Miner unter anderem für KAWPOW, ETCHash, Autolykos2, Ethash, Octopus, "
         "FiroPoW und ProgPoWZ. Das letzte offizielle Release 0.26.8 stammt aus dem Jahr 2022.",
         "Lokaler Solo-Stratum-Dienst",
         "lokale Solo-Stratum-Dienst"},
    };
}

// The official Linux builds: XMRig's static one (not those for one distribution), T-Rex's and
// GMiner's. cpuminer-opt publishes none; a build of one's own is chosen by hand.
std::vector<MinerAdapter> make_linux_adapters() {
    struct LinuxRow {
        const char* asset_pattern;
        const char* executable;
    };
    const std::map<std::string, LinuxRow> rows{
        {"xmrig", {R"(^xmrig-[0-9.]+-linux-static-x64\.tar\.gz$)", "xmrig"}},
        {"cpuminer", {"", "cpuminer"}},
        {"gminer", {R"(^gminer_[0-9_]+_linux64\.tar\.xz$)", "miner"}},
        {"trex", {R"(^t-rex-[0-9.]+-linux\.tar\.gz$)", "t-rex"}},
    };
    std::vector<MinerAdapter> adapters = make_windows_adapters();
    for (MinerAdapter& adapter : adapters) {
        const LinuxRow& row = rows.at(adapter.key);
        adapter.asset_pattern = row.asset_pattern;
        adapter.executable_patterns = {"^" + std::string(row.executable) + "$"};
        adapter.preferred_executables = {row.executable};
        adapter.platform = MinerPlatform::Linux;
        if (adapter.asset_pattern.empty())
            adapter.no_release_note =
                "Für " + adapter.display_name +
                " wird keine Linux-Version veröffentlicht; bitte das Programm selbst bauen und "
                "mit „Auswählen“ wählen.";
    }
    return adapters;
}

// Later adapters overwrite earlier ones for the same coin: rvn and etc end up with T-Rex.
// Both platforms list the same coins.
const std::map<std::string, std::string>& coin_to_adapter() {
    static const std::map<std::string, std::string> map = [] {
        std::map<std::string, std::string> result;
        for (const MinerAdapter& adapter : miner_adapters(MinerPlatform::Windows))
            for (const std::string& coin : adapter.supported_coins) result[coin] = adapter.key;
        return result;
    }();
    return map;
}

const std::map<std::string, std::string, std::less<>> TREX_ALGORITHMS{
    {"rvn", "kawpow"},  {"etc", "etchash"},  {"erg", "autolykos2"}, {"ethw", "ethash"},
    {"cfx", "octopus"}, {"firo", "firopow"}, {"zano", "progpowz"},
};

const RE2& compiled(std::string_view pattern) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<RE2>, std::less<>> patterns;
    std::lock_guard lock(mutex);
    auto it = patterns.find(pattern);
    if (it == patterns.end()) {
        RE2::Options options;
        options.set_case_sensitive(false);
        options.set_log_errors(false);
        it = patterns.emplace(std::string(pattern), std::make_unique<RE2>(pattern, options)).first;
    }
    return *it->second;
}

std::string last_component(std::string_view name_or_path) {
    const auto slash = name_or_path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? name_or_path
                                                       : name_or_path.substr(slash + 1));
}

bool matches_any(const std::vector<std::string>& patterns, std::string_view name) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return matches_pattern(pattern, name); });
}

// C0 controls, DEL and C1 controls: no file name, wallet or address holds them, and Windows
// reads a command line only up to a NUL.
bool has_control_character(std::string_view text) {
    const std::u32string decoded = decode_utf8(text);
    return std::any_of(decoded.begin(), decoded.end(),
                       [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

void refuse_control_characters(std::string_view text, std::string_view label) {
    if (has_control_character(text))
        throw InvalidValueError(std::string(label) + " enthält ungültige Steuerzeichen.");
}

// Only when the catalog lists the coin; an empty catalog is never replaced by the file on disk.
std::optional<CoinCatalogEntry> listed_in(std::string_view coin_key,
                                          const std::vector<CoinCatalogEntry>& catalog) {
    if (catalog.empty()) return std::nullopt;
    return catalog_entry_by_ticker(coin_key, catalog);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void fail_endpoint_format() {
    throw InvalidValueError("Das Ziel muss als Server:Port oder als URL angegeben werden.");
}
[[noreturn]] void fail_server_port() {
    throw InvalidValueError("Das Ziel benötigt einen gültigen Server und Port.");
}

// "host:port" with brackets around an IPv6 host, so the miner can split it again.
std::string host_port_text(const Endpoint& endpoint) {
    const std::string host =
        endpoint.host.find(':') == std::string::npos ? endpoint.host : "[" + endpoint.host + "]";
    return host + ":" + std::to_string(endpoint.port);
}

}  // namespace

MinerPlatform running_miner_platform() {
    return platform::RUNS_WINDOWS_PROGRAMS ? MinerPlatform::Windows : MinerPlatform::Linux;
}

std::string MinerAdapter::project_url() const {
    return std::string(GITHUB_WEB_BASE) + "/" + github_repo;
}

bool matches_pattern(std::string_view pattern, std::string_view text) {
    const RE2& re = compiled(pattern);
    return re.ok() && RE2::FullMatch(text, re);
}

const std::vector<MinerAdapter>& miner_adapters(MinerPlatform platform) {
    static const std::vector<MinerAdapter> windows = make_windows_adapters();
    static const std::vector<MinerAdapter> linux_rows = make_linux_adapters();
    return platform == MinerPlatform::Windows ? windows : linux_rows;
}

const MinerAdapter& get_adapter(std::string_view key, MinerPlatform platform) {
    for (const MinerAdapter& adapter : miner_adapters(platform))
        if (adapter.key == key) return adapter;
    throw InvalidValueError("Unbekannter Miner-Adapter: " + std::string(key));
}

std::string adapter_key_for_executable_name(std::string_view name_or_path) {
    const std::string name = last_component(name_or_path);
    std::vector<std::string> keys;
    for (const MinerAdapter& adapter : miner_adapters(MinerPlatform::Windows))
        if (matches_any(adapter.executable_patterns, name)) keys.push_back(adapter.key);
    if (keys.size() != 1)
        throw InvalidValueError("Für den Miner-Dateinamen '" + std::string(name_or_path) +
                                "' ist kein eindeutiger Adapter eingerichtet.");
    return keys.front();
}

const MinerAdapter& adapter_for_coin(std::string_view coin_key,
                                     const std::vector<CoinCatalogEntry>& catalog,
                                     MinerPlatform platform) {
    if (const auto entry = listed_in(coin_key, catalog))
        return get_adapter(adapter_key_for_executable_name(entry->test_miner), platform);
    const auto& map = coin_to_adapter();
    const auto it = map.find(to_lower(coin_key));
    if (it == map.end())
        throw InvalidValueError("Für " + std::string(coin_key) +
                                " ist kein Miner-Adapter eingerichtet.");
    return get_adapter(it->second, platform);
}

std::string trex_algorithm_for_coin(std::string_view coin_key,
                                    const std::vector<CoinCatalogEntry>& catalog) {
    if (const auto entry = listed_in(coin_key, catalog)) return entry->algo;
    const auto it = TREX_ALGORITHMS.find(to_lower(coin_key));
    if (it == TREX_ALGORITHMS.end())
        throw InvalidValueError("Für " + std::string(coin_key) +
                                " ist kein Miner-Adapter eingerichtet.");
    return it->second;
}

fs::path validate_miner_path(std::string_view path, std::string_view adapter_key,
                             MinerPlatform platform) {
    return validate_miner_path(path, get_adapter(adapter_key, platform));
}

fs::path validate_miner_path(std::string_view path, const MinerAdapter& adapter) {
    fs::path candidate;
    if (path == "~" || path.starts_with("~/") || path.starts_with("~\\")) {
        candidate = platform::home_folder();
        if (path.size() > 2) candidate /= path_from_utf8(path.substr(2));
    } else {
        candidate = path_from_utf8(path);
    }
    std::error_code ec;
    // The file system would read such a path only up to the NUL, the name check all of it.
    if (path.empty() || has_control_character(path) || !fs::is_regular_file(candidate, ec))
        throw InvalidValueError("Die ausgewählte " + adapter.display_name +
                                "-Datei wurde nicht gefunden.");
    if (adapter.platform == MinerPlatform::Windows) {
        if (!equals_ci_ascii(utf8_from_path(candidate.extension()), ".exe"))
            throw InvalidValueError("Für Windows muss eine Miner-EXE ausgewählt werden.");
        if (!matches_any(adapter.executable_patterns, utf8_from_path(candidate.filename())))
            throw InvalidValueError(
                "Die Datei heißt nicht wie eine erwartete " + adapter.display_name +
                "-EXE. Bitte das offizielle Windows-Paket oder die automatische Bereitstellung "
                "verwenden.");
    } else {
        if (!matches_any(adapter.executable_patterns, utf8_from_path(candidate.filename())))
            throw InvalidValueError("Die Datei heißt nicht wie das erwartete " +
                                    adapter.display_name + "-Programm „" +
                                    adapter.preferred_executables.front() + "“.");
        if (!platform::is_executable_file(candidate))
            throw InvalidValueError("Die ausgewählte " + adapter.display_name +
                                    "-Datei ist nicht als Programm ausführbar.");
    }
    fs::path resolved = fs::canonical(candidate, ec);
    if (ec)
        throw InvalidValueError("Die ausgewählte " + adapter.display_name +
                                "-Datei wurde nicht gefunden.");
    return resolved;
}

std::string program_file_filter(MinerPlatform platform) {
    return platform == MinerPlatform::Windows ? "Windows-Programme (*.exe)" : "Programme (*)";
}

std::string named_program_file_filter(const MinerAdapter& adapter) {
    std::string names;
    for (const std::string& name : adapter.preferred_executables)
        names += (names.empty() ? "" : " ") + name;
    return adapter.display_name + " (" + names + ")";
}

std::string all_files_filter(MinerPlatform platform) {
    return platform == MinerPlatform::Windows ? "Alle Dateien (*.*)" : "Alle Dateien (*)";
}

std::string program_file_word(MinerPlatform platform) {
    return platform == MinerPlatform::Windows ? "EXE" : "Programm";
}

Endpoint endpoint_host_port(std::string_view endpoint) {
    const std::string text = trim(endpoint);
    if (text.empty() || contains_unicode_space(text)) fail_endpoint_format();
    refuse_control_characters(text, "Ziel");

    // Generic URL syntax: an optional scheme, then "//" and the network location.
    std::string_view rest = text;
    std::string scheme;
    if (text.find("://") != std::string::npos) {
        const auto colon = text.find(':');
        const std::string_view candidate = std::string_view(text).substr(0, colon);
        const bool valid_scheme =
            colon > 0 && is_ascii_letter(candidate[0]) &&
            std::all_of(candidate.begin(), candidate.end(), [](char c) {
                return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
            });
        if (valid_scheme) {
            scheme = ascii_lower(candidate);
            rest = rest.substr(colon + 1);
        }
        if (!rest.starts_with("//")) fail_server_port();
        rest = rest.substr(2);
    }
    const std::string_view netloc = rest.substr(0, rest.find_first_of("/?#"));

    if (netloc.find('@') != std::string_view::npos)
        throw InvalidValueError("Benutzername und Passwort gehören nicht in die Ziel-URL.");
    // The miners get the endpoint as typed; their own parsers might take text after host and
    // port for another host ("127.0.0.1:3333#@pool.example.com:3333").
    const std::string_view after_scheme =
        std::string_view(text).substr(scheme.empty() ? 0 : scheme.size() + 3);
    if (text.find_first_of("@#?\\") != std::string::npos ||
        after_scheme.find("://") != std::string_view::npos)
        throw InvalidValueError(
            "Das Ziel darf kein @, #, ? oder \\ und kein :// außer nach dem Schema enthalten.");

    const bool has_open = netloc.find('[') != std::string_view::npos;
    const bool has_close = netloc.find(']') != std::string_view::npos;
    if (has_open != has_close) fail_endpoint_format();

    std::string_view host;
    std::optional<std::string_view> port_text;
    if (has_open) {
        // Only "[host]" or "[host]:port"; anything around the brackets is not a usable address.
        const auto close = netloc.find(']');
        if (netloc.front() != '[' || close < 1) fail_server_port();
        host = netloc.substr(1, close - 1);
        const std::string_view after = netloc.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') fail_server_port();
            port_text = after.substr(1);
        }
    } else {
        const auto colon = netloc.find(':');
        host = netloc.substr(0, colon);
        if (colon != std::string_view::npos) port_text = netloc.substr(colon + 1);
    }
    if (host.empty() || !port_text || port_text->empty()) fail_server_port();
    if (!std::all_of(port_text->begin(), port_text->end(), is_ascii_digit))
        throw InvalidValueError("Der Port in der Zieladresse ist ungültig.");
    // Leading zeros are allowed; more than five significant digits is out of range anyway.
    const auto first = port_text->find_first_not_of('0');
    const std::string significant(first == std::string_view::npos ? std::string_view{}
                                                                  : port_text->substr(first));
    const int port = significant.empty() || significant.size() > 5
                         ? (significant.empty() ? 0 : 65536)
                         : std::stoi(significant);
    if (port > 65535) throw InvalidValueError("Der Port in der Zieladresse ist ungültig.");
    if (port == 0) fail_server_port();
    return Endpoint{to_lower(host), port, scheme};
}

bool is_local_endpoint(std::string_view endpoint) {
    const Endpoint parsed = endpoint_host_port(endpoint);
    return std::find(LOCAL_HOSTS.begin(), LOCAL_HOSTS.end(), parsed.host) != LOCAL_HOSTS.end();
}

std::vector<std::string> build_miner_command(const MinerCommandRequest& request,
                                             const std::vector<CoinCatalogEntry>& catalog,
                                             MinerPlatform platform) {
    const std::string coin = to_lower(request.coin_key);
    const MinerAdapter& adapter = adapter_for_coin(coin, catalog, platform);
    const fs::path exe = validate_miner_path(request.executable, adapter);

    const std::string public_wallet = trim(request.wallet);
    if (public_wallet.empty() || contains_unicode_space(public_wallet))
        throw InvalidValueError("Eine öffentliche Wallet-Adresse ist erforderlich.");
    refuse_control_characters(public_wallet, "Wallet-Adresse");
    std::string worker_name = trim(request.worker);
    if (worker_name.empty()) worker_name = "worker";
    if (contains_unicode_space(worker_name))
        throw InvalidValueError("Der Worker-Name darf keine Leerzeichen enthalten.");
    refuse_control_characters(worker_name, "Worker-Name");
    const std::string& password = request.password;
    refuse_control_characters(password, "Passwort");
    const std::string user = trim(request.rpc_user);
    refuse_control_characters(user, "RPC-Benutzer");
    const int threads = request.threads;

    const std::string endpoint_text = trim(request.endpoint);
    const Endpoint target = endpoint_host_port(endpoint_text);
    if ((adapter.key == "xmrig" || adapter.key == "cpuminer") && (threads < 1 || threads > 1024))
        throw InvalidValueError("Die CPU-Threadzahl muss zwischen 1 und 1024 liegen.");
    if (std::find(LOCAL_HOSTS.begin(), LOCAL_HOSTS.end(), target.host) == LOCAL_HOSTS.end())
        throw InvalidValueError("Der Modus 'alles auf diesem Rechner' erlaubt für " +
                                to_upper(coin) + " nur 127.0.0.1, localhost oder ::1.");

    const std::string pool_user = public_wallet + "." + worker_name;
    const std::string pool_password =
        password.empty() ? std::string(PLACEHOLDER_PASSWORD) : password;
    const std::string exe_text = utf8_from_path(exe);

    if (adapter.key == "xmrig")
        return {exe_text,
                "-o",
                endpoint_text,
                "-u",
                public_wallet,
                "--threads",
                std::to_string(threads),
                "--no-color",
                "--coin",
                "monero",
                "--daemon"};
    if (adapter.key == "cpuminer") {
        if (target.scheme != "http" && target.scheme != "https")
            throw InvalidValueError(
                "Solo-Mining mit cpuminer-opt benötigt die lokale RPC-URL mit http:// oder "
                "https://.");
        if (user.empty())
            throw InvalidValueError("Der RPC-Benutzer des lokalen Full Nodes ist erforderlich.");
        if (password.empty()) throw InvalidValueError("RPC-Passwort ist erforderlich.");
        return {exe_text,
                "-a",
                coin == "btc" ? "sha256d" : "scrypt",
                "-t",
                std::to_string(threads),
                "-o",
                endpoint_text,
                "-O",
                user + ":" + password,
                "--coinbase-addr",
                public_wallet};
    }
    if (adapter.key == "gminer") {
        const bool ssl = target.scheme == "stratum+ssl" || target.scheme == "stratum+tls";
        return {exe_text,
                "--algo",
                coin == "rvn" ? "kawpow" : "etchash",
                "--server",
                host_port_text(target),
                "--user",
                pool_user,
                "--pass",
                pool_password,
                "--ssl",
                ssl ? "1" : "0",
                "--color",
                "0"};
    }
    const std::string url =
        target.scheme.empty() ? "stratum+tcp://" + host_port_text(target) : endpoint_text;
    return {exe_text,    "-a", trex_algorithm_for_coin(coin, catalog),
            "-o",        url,  "-u",
            pool_user,   "-p", pool_password,
            "--no-color"};
}

int xmrig_benchmark_thread_limit(int cpu_percent, std::optional<int> logical_processors) {
    if (cpu_percent < 1 || cpu_percent > 100)
        throw InvalidValueError("Das XMRig-CPU-Limit muss zwischen 1 und 100 Prozent liegen.");
    long long processors = logical_processors
                               ? *logical_processors
                               : static_cast<long long>(std::thread::hardware_concurrency());
    if (processors < 1) processors = 1;
    return static_cast<int>(std::max(1LL, processors * cpu_percent / 100));
}

std::vector<std::string> build_xmrig_benchmark_command(std::string_view executable, int cpu_percent,
                                                       std::optional<int> logical_processors,
                                                       MinerPlatform platform) {
    const fs::path exe = validate_miner_path(executable, "xmrig", platform);
    const int limit = xmrig_benchmark_thread_limit(cpu_percent, logical_processors);
    return {utf8_from_path(exe),
            "--bench=1M",
            "--threads=" + std::to_string(limit),
            "--cpu-max-threads-hint=" + std::to_string(cpu_percent),
            "--randomx-init=1",
            "--cpu-priority=0",
            "--print-time=1",
            "--no-color"};
}

std::string format_command_preview(const std::vector<std::string>& args, bool hide_wallet) {
    std::vector<std::string> shown = args;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "-O" || flag == "-p" || flag == "--pass") {
            shown[i + 1] = "••••••";
        } else if (hide_wallet && (flag == "-u" || flag == "--user" || flag == "--coinbase-addr")) {
            const std::u32string value = decode_utf8(args[i + 1]);
            shown[i + 1] = value.size() > 18 ? encode_utf8(value.substr(0, 8)) + "…" +
                                                   encode_utf8(value.substr(value.size() - 6))
                                             : "…";
        }
    }
    return platform::windows_command_line(shown);
}

}  // namespace tarvelo
