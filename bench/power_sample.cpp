// One reading of every power source must take under 1 ms, nvidia-smi's process start left out
// (its time is the driver's, not ours). Measured on a system tree with two CPU packages and two
// AMD cards, plus the parsing of an eight-card nvidia-smi reply; the reference is reading the
// same four files with a plain std::ifstream in the same run.
#include "system/power_measurement.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

template <typename F>
double best_microseconds(int rounds, int repeats, F&& run) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i) run();
        const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
        best = std::min(best, spent.count() / repeats);
    }
    return best;
}

}  // namespace

int main() {
    std::random_device random;
    const fs::path root =
        fs::temp_directory_path() / ("tarvelo-bench-power-" + std::to_string(random()));
    const fs::path sys = root / "sys";
    std::vector<fs::path> files;
    for (int n = 0; n < 2; ++n) {
        const fs::path zone = sys / "class/powercap" / ("intel-rapl:" + std::to_string(n));
        write(zone / "name", "package-" + std::to_string(n) + "\n");
        write(zone / "max_energy_range_uj", "262143328850\n");
        write(zone / "energy_uj", "123456789\n");
        files.push_back(zone / "energy_uj");
    }
    for (int n = 0; n < 2; ++n) {
        const fs::path device = sys / "class/drm" / ("card" + std::to_string(n)) / "device";
        write(device / "vendor", "0x1002\n");
        write(device / "hwmon/hwmon0/power1_average", "45500000\n");
        files.push_back(device / "hwmon/hwmon0/power1_average");
    }
    std::string nvidia_reply;
    for (int i = 0; i < 8; ++i)
        nvidia_reply +=
            std::to_string(i) + ", NVIDIA GeForce RTX 3070, " + std::to_string(100 + i) + ".25\n";

    tarvelo::PowerEnvironment environment;
    environment.sysfs_root = sys;
    environment.nvidia_smi = root / "kein-nvidia-smi";
    environment.windows = false;
    tarvelo::PowerMeter meter(environment);

    const double sample = best_microseconds(5, 2000, [&] { meter.sample(); });
    const double parse =
        best_microseconds(5, 2000, [&] { (void)tarvelo::parse_nvidia_smi_power(nvidia_reply); });
    const double plain = best_microseconds(5, 2000, [&] {
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            char buffer[64];
            in.read(buffer, sizeof buffer);
        }
    });
    fs::remove_all(root);

    const double total = sample + parse;
    std::printf("one reading of 2 packages + 2 AMD cards: %8.1f us\n", sample);
    std::printf("parsing an 8-card nvidia-smi reply:      %8.1f us\n", parse);
    std::printf("plain reads of the same 4 files:         %8.1f us (reference)\n", plain);
    std::printf("reading / plain reads: %.2f\n", sample / plain);
    std::printf("one sample of every source: %.1f us, goal < 1000 us: %s\n", total,
                total < 1000.0 ? "met" : "missed");
    return total < 1000.0 ? 0 : 1;
}
