#include "system/power_measurement.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "net/app_context.h"
#include "platform/command_capture.h"
#include "platform/utf8_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

namespace tarvelo {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A hostile tree cannot make the search run long.
constexpr std::size_t MAX_FOLDER_ENTRIES = 4096;
constexpr std::size_t MAX_NVIDIA_CARDS = 64;
constexpr std::size_t MAX_NAME_CODE_POINTS = 120;
// No graphics card draws more; a larger figure is a misreading.
constexpr double MAX_CARD_WATTS = 10000.0;
constexpr double MAX_MEASURE_SECONDS = 86400.0;

std::string shown(const fs::path& path) { return utf8_from_path(path); }

// Folder entries whose name is `prefix` followed by digits, by that number.
std::vector<std::pair<unsigned, fs::path>> numbered_entries(const fs::path& folder,
                                                            std::string_view prefix) {
    std::vector<std::pair<unsigned, fs::path>> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (std::size_t seen = 0; !ec && it != end && seen < MAX_FOLDER_ENTRIES;
         it.increment(ec), ++seen) {
        const std::string name = utf8_from_path(it->path().filename());
        if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > 16) continue;
        unsigned number = 0;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        const auto [ptr, err] = std::from_chars(first, last, number);
        if (err == std::errc() && ptr == last) found.emplace_back(number, it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool permission_refused(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// Card names from outside: valid UTF-8 without control characters, of a sensible length.
std::string clean_name(std::string_view raw) {
    std::u32string out;
    for (const char32_t c : decode_utf8(trim(raw))) {
        if (out.size() == MAX_NAME_CODE_POINTS) break;
        out.push_back(c < 0x20 || c == 0x7F ? U' ' : c);
    }
    return encode_utf8(out);
}

std::string german_watts(double watts) {
    std::string text = format_fixed(watts, 1);
    std::replace(text.begin(), text.end(), '.', ',');
    return text + " W";
}

struct CpuCounter {
    fs::path energy_file;
    std::optional<std::uint64_t> max_range;
    std::uint64_t last_value = 0;
    Clock::time_point first_time, last_time;
    std::uint64_t energy_uj = 0;  // summed steps since the first reading
    bool started = false;
};

struct Averager {
    double sum = 0;
    int count = 0;
    void add(double watts) {
        sum += watts;
        ++count;
    }
};

struct AmdSensor {
    fs::path power_file;
    Averager average;
};

struct NvidiaCard {
    int index = 0;
    Averager average;
};

struct Source {
    PowerSourceResult result;
    // Whether later samples read it at all: a source that was never readable, or whose counter
    // was refused, keeps its reason.
    bool active = false;
    CpuCounter cpu;
    AmdSensor amd;
    NvidiaCard nvidia;
};

std::string counter_unreadable_reason(const fs::path& file, const std::error_code& error) {
    if (permission_refused(error))
        return fmt::format(
            "Der Energiezähler {} ist vorhanden, aber für diesen Benutzer nicht lesbar; eine "
            "udev-Regel oder eine Gruppe mit Leserecht auf die powercap-Dateien würde die Messung "
            "erlauben, bis dahin bleibt es bei der Schätzung.",
            shown(file));
    return fmt::format(
        "Der Energiezähler {} konnte nicht gelesen werden; es bleibt bei der Schätzung.",
        shown(file));
}

std::string counter_invalid_reason(const fs::path& file) {
    return fmt::format(
        "Der Energiezähler {} enthält keinen gültigen Wert; es bleibt bei der Schätzung.",
        shown(file));
}

std::string sensor_unreadable_reason(const fs::path& file, const std::error_code& error) {
    if (permission_refused(error))
        return fmt::format("Der Leistungssensor {} ist für diesen Benutzer nicht lesbar.",
                           shown(file));
    return fmt::format("Der Leistungssensor {} konnte nicht gelesen werden.", shown(file));
}

}  // namespace

std::string_view power_source_kind_key(PowerSourceKind kind) {
    switch (kind) {
        case PowerSourceKind::cpu_package:
            return "cpu_package";
        case PowerSourceKind::nvidia:
            return "nvidia";
        case PowerSourceKind::amd:
            return "amd";
    }
    return "cpu_package";
}

SmallFileRead read_small_file(const fs::path& path) {
    SmallFileRead read;
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        read.error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        return read;
    }
    char buffer[SMALL_FILE_LIMIT + 1];
    in.read(buffer, sizeof buffer);
    if (in.bad()) {
        read.error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        return read;
    }
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n > SMALL_FILE_LIMIT) {
        read.error = std::make_error_code(std::errc::file_too_large);
        return read;
    }
    read.text.assign(buffer, n);
    return read;
}

PowerEnvironment power_environment(const AppContext& context) {
    PowerEnvironment environment;
    environment.sysfs_root = context.sysfs_root;
    environment.nvidia_smi = context.nvidia_smi;
    return environment;
}

std::optional<std::uint64_t> parse_sysfs_unsigned(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> energy_step(std::uint64_t previous, std::uint64_t current,
                                         std::optional<std::uint64_t> max_range) {
    if (current >= previous) return current - previous;
    if (!max_range || previous > *max_range || current > *max_range) return std::nullopt;
    const std::uint64_t wrapped = (*max_range - previous) + current;
    if (wrapped >= *max_range / 2) return std::nullopt;
    return wrapped;
}

std::vector<NvidiaCardReading> parse_nvidia_smi_power(std::string_view output) {
    std::vector<NvidiaCardReading> cards;
    while (!output.empty() && cards.size() < MAX_NVIDIA_CARDS) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        const std::size_t first = line.find(',');
        const std::size_t last = line.rfind(',');
        if (first == std::string_view::npos || first == last) continue;

        const std::string index_text = trim(line.substr(0, first));
        int index = -1;
        const auto [ptr, ec] =
            std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
        if (ec != std::errc() || ptr != index_text.data() + index_text.size() || index < 0 ||
            index > 999)
            continue;
        if (std::any_of(cards.begin(), cards.end(),
                        [&](const NvidiaCardReading& c) { return c.index == index; }))
            continue;

        NvidiaCardReading card;
        card.index = index;
        card.name = clean_name(line.substr(first + 1, last - first - 1));
        if (card.name.empty()) card.name = "NVIDIA-Grafikkarte";
        const std::string power = trim(line.substr(last + 1));
        double watts = 0;
        const auto [wptr, wec] =
            std::from_chars(power.data(), power.data() + power.size(), watts,
                            std::chars_format::fixed | std::chars_format::scientific);
        if (power == "[N/A]" || power == "[Not Supported]") {
            card.reason = fmt::format("Die Karte meldet keine Leistungsaufnahme ({}).", power);
        } else if (wec == std::errc() && wptr == power.data() + power.size() &&
                   std::isfinite(watts) && watts >= 0 && watts <= MAX_CARD_WATTS) {
            card.watts = watts;
        } else {
            card.reason = "Die Karte meldet keinen lesbaren Wert für die Leistungsaufnahme.";
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

std::optional<double> PowerMeasurement::total_watts() const {
    std::optional<double> total;
    for (const auto& s : sources)
        if (s.watts) total = total.value_or(0.0) + *s.watts;
    return total;
}

std::optional<double> PowerMeasurement::latest_total_watts() const {
    std::optional<double> total;
    for (const auto& s : sources)
        if (s.latest_watts) total = total.value_or(0.0) + *s.latest_watts;
    return total;
}

struct PowerMeter::Impl {
    PowerEnvironment environment;
    std::vector<Source> sources;
    Clock::time_point first_time, last_time;

    SmallFileRead read(const fs::path& path) const { return environment.read_file(path); }

    void find_cpu_packages() {
        if (environment.windows) {
            Source s;
            s.result.kind = PowerSourceKind::cpu_package;
            s.result.name = "CPU-Paket";
            s.result.reason =
                "Unter Windows ist der Energiezähler des CPU-Pakets ohne zusätzlichen Treiber "
                "nicht lesbar; es bleibt bei der Schätzung.";
            sources.push_back(std::move(s));
            return;
        }
        const fs::path powercap = environment.sysfs_root / "class" / "powercap";
        std::vector<Source> found;
        for (const auto& [number, zone] : numbered_entries(powercap, "intel-rapl:")) {
            // Only packages: a platform zone ("psys") would count the package twice.
            const SmallFileRead name = read(zone / "name");
            if (!name.error && !trim(name.text).starts_with("package")) continue;
            Source s;
            s.result.kind = PowerSourceKind::cpu_package;
            s.result.name = fmt::format("CPU-Paket {}", number);
            s.cpu.energy_file = zone / "energy_uj";
            if (!is_regular(s.cpu.energy_file)) continue;
            const SmallFileRead range = read(zone / "max_energy_range_uj");
            if (!range.error) {
                s.cpu.max_range = parse_sysfs_unsigned(range.text);
                if (s.cpu.max_range == 0u) s.cpu.max_range.reset();
            }
            found.push_back(std::move(s));
        }
        if (found.size() == 1) found.front().result.name = "CPU-Paket";
        if (found.empty()) {
            Source s;
            s.result.kind = PowerSourceKind::cpu_package;
            s.result.name = "CPU-Paket";
            s.result.reason = fmt::format(
                "Dieses System bietet unter {} keinen Energiezähler für das CPU-Paket; es bleibt "
                "bei der Schätzung.",
                shown(powercap));
            found.push_back(std::move(s));
        } else {
            for (auto& s : found) s.active = true;
        }
        for (auto& s : found) sources.push_back(std::move(s));
    }

    void find_amd_cards() {
        if (environment.windows) return;
        const fs::path drm = environment.sysfs_root / "class" / "drm";
        std::vector<Source> found;
        for (const auto& [number, card] : numbered_entries(drm, "card")) {
            const fs::path device = card / "device";
            const SmallFileRead vendor = read(device / "vendor");
            if (vendor.error || trim(vendor.text) != "0x1002") continue;
            const SmallFileRead product = read(device / "product_name");
            std::string product_name = product.error ? "" : clean_name(product.text);
            if (product_name.empty()) product_name = "AMD-Grafikkarte";
            Source s;
            s.result.kind = PowerSourceKind::amd;
            s.result.name = fmt::format("GPU card{} ({})", number, product_name);
            for (const auto& [unused, hwmon] : numbered_entries(device / "hwmon", "hwmon")) {
                for (const char* file : {"power1_average", "power1_input"}) {
                    if (is_regular(hwmon / file)) {
                        s.amd.power_file = hwmon / file;
                        break;
                    }
                }
                if (!s.amd.power_file.empty()) break;
            }
            if (s.amd.power_file.empty()) {
                s.result.reason =
                    "Die Karte meldet keine Leistungsaufnahme (power1_average und power1_input "
                    "fehlen).";
            } else {
                s.active = true;
            }
            found.push_back(std::move(s));
        }
        if (found.empty()) {
            Source s;
            s.result.kind = PowerSourceKind::amd;
            s.result.name = "AMD-Grafikkarten";
            s.result.reason = "Keine AMD-Grafikkarte mit Leistungssensor gefunden.";
            found.push_back(std::move(s));
        }
        for (auto& s : found) sources.push_back(std::move(s));
    }

    // Runs nvidia-smi once; the cards, or the sentence why there are none.
    struct NvidiaCall {
        std::vector<NvidiaCardReading> cards;
        std::string failure;
    };

    NvidiaCall call_nvidia_smi(std::stop_token stop) const {
        NvidiaCall call;
        platform::CapturedCommand result;
        try {
            result = platform::run_captured(
                {utf8_from_path(environment.nvidia_smi), "--query-gpu=index,name,power.draw",
                 "--format=csv,noheader,nounits"},
                NVIDIA_SMI_LIMIT, stop, NVIDIA_SMI_OUTPUT_LIMIT);
        } catch (const std::system_error& e) {
            call.failure =
                e.code() == std::errc::no_such_file_or_directory
                    ? "nvidia-smi wurde nicht gefunden; ohne NVIDIA-Treiber ist keine "
                      "NVIDIA-Karte messbar."
                    : "nvidia-smi konnte nicht gestartet werden; keine NVIDIA-Karte ist messbar.";
            return call;
        }
        if (result.cancelled) throw CancelledError();
        if (result.timed_out) {
            call.failure = fmt::format(
                "nvidia-smi hat nicht innerhalb von {} Sekunden geantwortet und wurde beendet.",
                NVIDIA_SMI_LIMIT.count());
        } else if (result.exit_code != 0) {
            call.failure =
                fmt::format("nvidia-smi endete mit dem Fehlercode {}.", result.exit_code);
        } else if (result.truncated) {
            call.failure = "nvidia-smi lieferte mehr Ausgabe als erwartet; sie wurde verworfen.";
        } else {
            call.cards = parse_nvidia_smi_power(result.out);
            if (call.cards.empty()) call.failure = "nvidia-smi meldete keine lesbare Karte.";
        }
        return call;
    }

    void find_nvidia_cards(std::stop_token stop) {
        const NvidiaCall call = call_nvidia_smi(stop);
        if (call.cards.empty()) {
            Source s;
            s.result.kind = PowerSourceKind::nvidia;
            s.result.name = "NVIDIA-Grafikkarten";
            s.result.reason = call.failure;
            sources.push_back(std::move(s));
            return;
        }
        for (const auto& card : call.cards) {
            Source s;
            s.result.kind = PowerSourceKind::nvidia;
            s.result.name = fmt::format("GPU {} ({})", card.index, card.name);
            s.nvidia.index = card.index;
            s.active = true;
            take_nvidia(s, card);
            sources.push_back(std::move(s));
        }
    }

    static void take_nvidia(Source& s, const NvidiaCardReading& card) {
        if (card.watts) {
            s.nvidia.average.add(*card.watts);
            s.result.latest_watts = card.watts;
            s.result.watts = s.nvidia.average.sum / s.nvidia.average.count;
            s.result.reason.clear();
        } else {
            s.result.latest_watts.reset();
            if (s.nvidia.average.count == 0) s.result.reason = card.reason;
        }
    }

    void read_cpu(Source& s) {
        CpuCounter& c = s.cpu;
        const SmallFileRead read_result = read(c.energy_file);
        const Clock::time_point now = Clock::now();
        std::optional<std::uint64_t> value;
        if (read_result.error) {
            // Before the first value the counter is plainly not usable; later one failed read
            // only skips this reading, since the counter keeps the energy of the gap.
            if (!c.started) refuse(s, counter_unreadable_reason(c.energy_file, read_result.error));
            return;
        }
        value = parse_sysfs_unsigned(read_result.text);
        if (!value || (c.max_range && *value > *c.max_range)) {
            refuse(s, counter_invalid_reason(c.energy_file));
            return;
        }
        if (!c.started) {
            c.started = true;
            c.last_value = *value;
            c.first_time = c.last_time = now;
            return;
        }
        const auto step = energy_step(c.last_value, *value, c.max_range);
        if (!step) {
            refuse(s, fmt::format("Der Energiezähler {} lief ohne Überlauf rückwärts; die Messung "
                                  "dieses CPU-Pakets wurde verworfen.",
                                  shown(c.energy_file)));
            return;
        }
        const std::chrono::duration<double> interval = now - c.last_time;
        const std::chrono::duration<double> whole = now - c.first_time;
        c.energy_uj += *step;
        c.last_value = *value;
        c.last_time = now;
        if (interval.count() > 0) s.result.latest_watts = *step / 1e6 / interval.count();
        if (whole.count() > 0) s.result.watts = c.energy_uj / 1e6 / whole.count();
    }

    void read_amd(Source& s) {
        const SmallFileRead read_result = read(s.amd.power_file);
        if (read_result.error) {
            s.result.latest_watts.reset();
            if (s.amd.average.count == 0)
                s.result.reason = sensor_unreadable_reason(s.amd.power_file, read_result.error);
            return;
        }
        const auto microwatts = parse_sysfs_unsigned(read_result.text);
        const double watts = microwatts ? static_cast<double>(*microwatts) / 1e6 : -1.0;
        if (!microwatts || watts > MAX_CARD_WATTS) {
            s.result.latest_watts.reset();
            if (s.amd.average.count == 0)
                s.result.reason =
                    fmt::format("Der Leistungssensor {} enthält keinen gültigen Wert.",
                                shown(s.amd.power_file));
            return;
        }
        s.amd.average.add(watts);
        s.result.latest_watts = watts;
        s.result.watts = s.amd.average.sum / s.amd.average.count;
        s.result.reason.clear();
    }

    void read_nvidia_cards(std::stop_token stop) {
        if (std::none_of(sources.begin(), sources.end(), [](const Source& s) {
                return s.active && s.result.kind == PowerSourceKind::nvidia;
            }))
            return;
        const NvidiaCall call = call_nvidia_smi(stop);
        for (auto& s : sources) {
            if (!s.active || s.result.kind != PowerSourceKind::nvidia) continue;
            const auto it =
                std::find_if(call.cards.begin(), call.cards.end(),
                             [&](const NvidiaCardReading& c) { return c.index == s.nvidia.index; });
            NvidiaCardReading missing;
            missing.reason =
                call.failure.empty() ? "nvidia-smi meldete die Karte nicht mehr." : call.failure;
            take_nvidia(s, it != call.cards.end() ? *it : missing);
        }
    }

    static void refuse(Source& s, std::string reason) {
        s.active = false;
        s.result.watts.reset();
        s.result.latest_watts.reset();
        s.result.reason = std::move(reason);
    }

    void read_sysfs_sources() {
        for (auto& s : sources) {
            if (!s.active) continue;
            if (s.result.kind == PowerSourceKind::cpu_package) read_cpu(s);
            if (s.result.kind == PowerSourceKind::amd) read_amd(s);
        }
    }

    PowerMeasurement measurement() const {
        PowerMeasurement m;
        m.seconds = std::chrono::duration<double>(last_time - first_time).count();
        for (const auto& s : sources) m.sources.push_back(s.result);
        return m;
    }
};

PowerMeter::PowerMeter(PowerEnvironment environment, PowerSources which, std::stop_token stop)
    : impl_(std::make_unique<Impl>()) {
    impl_->environment = std::move(environment);
    impl_->find_cpu_packages();
    if (which == PowerSources::all) {
        impl_->find_nvidia_cards(stop);
        impl_->find_amd_cards();
    }
    impl_->read_sysfs_sources();
    impl_->first_time = impl_->last_time = Clock::now();
}

PowerMeter::~PowerMeter() = default;

PowerMeasurement PowerMeter::sample(std::stop_token stop) {
    impl_->read_nvidia_cards(stop);
    impl_->read_sysfs_sources();
    impl_->last_time = Clock::now();
    return impl_->measurement();
}

PowerMeasurement PowerMeter::measurement() const { return impl_->measurement(); }

PowerMeasurement measure_power(const PowerEnvironment& environment, double seconds,
                               std::stop_token stop,
                               const std::function<void(const PowerMeasurement&)>& progress,
                               std::chrono::milliseconds interval) {
    if (!(seconds > 0)) throw InvalidValueError("Die Messdauer muss größer als 0 sein.");
    if (!(seconds <= MAX_MEASURE_SECONDS))
        throw InvalidValueError("Die Messdauer darf höchstens 86400 Sekunden betragen.");
    if (interval.count() <= 0) interval = std::chrono::seconds(1);

    PowerMeter meter(environment, PowerSources::all, stop);
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    PowerMeasurement latest = meter.measurement();
    if (progress) progress(latest);
    std::mutex mutex;
    std::condition_variable_any wake;
    for (auto next = start + interval;; next += interval) {
        const auto until = std::min(next, end);
        {
            std::unique_lock lock(mutex);
            wake.wait_until(lock, stop, until, [] { return false; });
        }
        if (stop.stop_requested()) throw CancelledError();
        latest = meter.sample(stop);
        if (progress) progress(latest);
        if (until == end) return latest;
    }
}

std::string measured_power_line(const PowerMeasurement& measurement) {
    std::string line = "Gemessene Leistung: ";
    const auto total = measurement.total_watts();
    if (!total) return line + "keine Quelle messbar";
    for (const auto& s : measurement.sources)
        if (s.watts) line += s.name + " " + german_watts(*s.watts) + " · ";
    return line + "Summe " + german_watts(*total);
}

std::optional<double> hashes_per_joule(double hashrate_hs, const PowerMeasurement& measurement) {
    const auto total = measurement.total_watts();
    if (!total || !(*total > 0) || !std::isfinite(hashrate_hs)) return std::nullopt;
    return hashrate_hs / *total;
}

std::vector<std::string> power_source_lines(const PowerMeasurement& measurement) {
    std::vector<std::string> lines;
    for (const auto& s : measurement.sources)
        lines.push_back(s.name + ": " + (s.reason.empty() ? "messbar" : s.reason));
    return lines;
}

std::vector<std::string> power_measurement_lines(const PowerMeasurement& measurement) {
    std::vector<std::string> lines;
    lines.push_back("Messdauer: " + format_fixed(measurement.seconds, 1) + " s");
    for (const auto& s : measurement.sources) {
        if (s.watts)
            lines.push_back(s.name + ": " + format_fixed(*s.watts, 1) + " W");
        else
            lines.push_back(s.name + ": nicht messbar. " +
                            (s.reason.empty() ? "Es kam kein Messwert zustande." : s.reason));
    }
    const auto total = measurement.total_watts();
    lines.push_back(total ? "Summe: " + format_fixed(*total, 1) + " W"
                          : "Summe: keine Quelle messbar; es bleibt bei der Schätzung.");
    if (total) lines.push_back("Hinweis: " + std::string(MEASURED_POWER_NOTE) + ".");
    return lines;
}

nlohmann::ordered_json power_measurement_json(const PowerMeasurement& measurement) {
    nlohmann::ordered_json j;
    j["seconds"] = measurement.seconds;
    j["sources"] = nlohmann::ordered_json::array();
    for (const auto& s : measurement.sources) {
        nlohmann::ordered_json source;
        source["kind"] = power_source_kind_key(s.kind);
        source["name"] = s.name;
        source["watts"] = s.watts ? nlohmann::ordered_json(*s.watts) : nullptr;
        const std::string reason =
            s.watts ? "" : (s.reason.empty() ? "Es kam kein Messwert zustande." : s.reason);
        source["reason"] =
            reason.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(reason);
        j["sources"].push_back(std::move(source));
    }
    const auto total = measurement.total_watts();
    j["total_watts"] = total ? nlohmann::ordered_json(*total) : nullptr;
    return j;
}

}  // namespace tarvelo
