#pragma once

// Measured power of the parts that can tell it themselves: the CPU packages' energy counters
// (powercap), NVIDIA cards through nvidia-smi and AMD cards through hwmon. Where a source cannot
// be measured, it says why in one German sentence and the estimate stays the user's figure.

#include "platform/program_file.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarvelo {

struct AppContext;

enum class PowerSourceKind { cpu_package, nvidia, amd };

// "cpu_package", "nvidia", "amd".
std::string_view power_source_kind_key(PowerSourceKind kind);

// One small system file: its text, or the error that kept it from being read.
struct SmallFileRead {
    std::string text;
    std::error_code error;
};
using SmallFileReader = std::function<SmallFileRead(const std::filesystem::path&)>;

// Reads at most SMALL_FILE_LIMIT bytes (a system file holds a few); more counts as unreadable.
inline constexpr std::size_t SMALL_FILE_LIMIT = 4096;
SmallFileRead read_small_file(const std::filesystem::path& path);

// Where the sources are looked for. Made once from the context; tests point it at fake trees and
// a fake nvidia-smi, and replace the file reader to fail where a permission would.
struct PowerEnvironment {
    std::filesystem::path sysfs_root = "/sys";
    std::filesystem::path nvidia_smi = "nvidia-smi";
    SmallFileReader read_file = read_small_file;
    // Windows has no system folder tree and no CPU energy counter without an extra driver.
    bool windows = platform::RUNS_WINDOWS_PROGRAMS;
};
PowerEnvironment power_environment(const AppContext& context);

// Each nvidia-smi call is ended after this long; its output is cut at NVIDIA_SMI_OUTPUT_LIMIT.
inline constexpr std::chrono::seconds NVIDIA_SMI_LIMIT{2};
inline constexpr std::size_t NVIDIA_SMI_OUTPUT_LIMIT = 64 * 1024;

// One source's figures since the first reading.
struct PowerSourceResult {
    PowerSourceKind kind = PowerSourceKind::cpu_package;
    std::string name;  // "CPU-Paket", "GPU 0 (NVIDIA GeForce RTX 3070)", "AMD-Grafikkarten", …
    std::optional<double> watts;         // average since the first reading
    std::optional<double> latest_watts;  // over the latest interval: the current draw
    std::string reason;                  // why the source gives no value; empty while it can
};

struct PowerMeasurement {
    double seconds = 0;  // from the first to the latest reading
    std::vector<PowerSourceResult> sources;

    // Sums over the sources that have a value; empty when none has.
    std::optional<double> total_watts() const;
    std::optional<double> latest_total_watts() const;
};

enum class PowerSources { all, cpu_packages_only };

// Reads the sources again and again and keeps their averages. Not thread-safe: it belongs to the
// one worker that samples (never the GUI thread, since nvidia-smi may take its 2 s).
class PowerMeter {
  public:
    // Finds the sources and takes their first reading. A stop request ends a running nvidia-smi
    // and throws CancelledError.
    explicit PowerMeter(PowerEnvironment environment, PowerSources which = PowerSources::all,
                        std::stop_token stop = {});
    ~PowerMeter();
    PowerMeter(const PowerMeter&) = delete;
    PowerMeter& operator=(const PowerMeter&) = delete;

    // Reads every source that can be measured once more; returns the figures since the first
    // reading. CancelledError as above.
    PowerMeasurement sample(std::stop_token stop = {});
    // The figures as of the latest reading; after construction only which sources can be read.
    PowerMeasurement measurement() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Samples every `interval` for `seconds` and returns the averages. `progress` gets the figures
// after every reading. InvalidValueError for a duration that is not above 0 or beyond one day;
// CancelledError on a stop request.
PowerMeasurement measure_power(const PowerEnvironment& environment, double seconds,
                               std::stop_token stop = {},
                               const std::function<void(const PowerMeasurement&)>& progress = {},
                               std::chrono::milliseconds interval = std::chrono::seconds(1));

// What a measured power figure leaves out; shown where a measured value is used.
inline constexpr std::string_view MEASURED_POWER_NOTE =
    "gemessen, ohne Netzteilverluste und übrige Komponenten; eine Messung an der Steckdose bleibt "
    "genauer";

// "Gemessene Leistung: CPU-Paket 54,2 W · GPU 0 (…) 115,0 W · Summe 169,2 W" over the sources
// with a value; "Gemessene Leistung: keine Quelle messbar" without one.
std::string measured_power_line(const PowerMeasurement& measurement);
// Hashes per joule from a hashrate and the measured sum; empty without a sum above 0.
std::optional<double> hashes_per_joule(double hashrate_hs, const PowerMeasurement& measurement);

// One line per source: "{name}: messbar" or "{name}: {reason}".
std::vector<std::string> power_source_lines(const PowerMeasurement& measurement);

// The command line's forms: text lines (decimal point) and the JSON document.
std::vector<std::string> power_measurement_lines(const PowerMeasurement& measurement);
nlohmann::ordered_json power_measurement_json(const PowerMeasurement& measurement);

// Readers of what the system hands over, kept apart for tests and fuzzing.

// A sysfs number: decimal digits and an optional line end; empty on anything else or overflow.
std::optional<std::uint64_t> parse_sysfs_unsigned(std::string_view text);

// Energy used between two counter readings in microjoules. A counter below its previous value
// has wrapped at `max_range` only when the wrapped step is below half the range; otherwise, or
// without a known range, it went backwards and the step is empty.
std::optional<std::uint64_t> energy_step(std::uint64_t previous, std::uint64_t current,
                                         std::optional<std::uint64_t> max_range);

struct NvidiaCardReading {
    int index = 0;
    std::string name;
    std::optional<double> watts;
    std::string reason;  // set when the card gives no value
};

// Lines "index, name, power.draw" of `nvidia-smi --query-gpu=index,name,power.draw
// --format=csv,noheader,nounits`; the name may hold commas. Lines that are no card are skipped.
std::vector<NvidiaCardReading> parse_nvidia_smi_power(std::string_view output);

}  // namespace tarvelo
