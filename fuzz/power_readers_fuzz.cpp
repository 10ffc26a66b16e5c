// The power readers: nvidia-smi output, and the counter and sensor files of a system tree
// written from the input's parts (energy, range, zone name, card vendor, product, sensor).
#include "common/text.h"
#include "fuzz_support.h"
#include "system/power_measurement.h"

#include <cmath>

using namespace tarvelo;

namespace {

void check(const PowerMeasurement& m) {
    for (const auto& s : m.sources) {
        for (const auto& w : {s.watts, s.latest_watts})
            if (w && (!std::isfinite(*w) || *w < 0)) __builtin_trap();
        if (!is_valid_utf8(s.name) || (s.watts && !s.reason.empty())) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    for (const auto& card : parse_nvidia_smi_power(input)) {
        if (!is_valid_utf8(card.name) || card.name.empty()) __builtin_trap();
        if (card.watts && !(*card.watts >= 0 && *card.watts <= 10000)) __builtin_trap();
        if (card.watts.has_value() == !card.reason.empty()) __builtin_trap();
    }
    if (parse_sysfs_unsigned(input) && input.find_first_not_of("0123456789\n") != input.npos)
        __builtin_trap();

    const auto parts = fuzz::split_parts(input);
    const auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    const auto root = fuzz::scratch_folder() / "sys";
    fuzz::write_scratch_file("sys/class/powercap/intel-rapl:0/energy_uj", part(0));
    fuzz::write_scratch_file("sys/class/powercap/intel-rapl:0/max_energy_range_uj", part(1));
    fuzz::write_scratch_file("sys/class/powercap/intel-rapl:0/name", part(2));
    fuzz::write_scratch_file("sys/class/drm/card0/device/vendor", part(3));
    fuzz::write_scratch_file("sys/class/drm/card0/device/product_name", part(4));
    fuzz::write_scratch_file("sys/class/drm/card0/device/hwmon/hwmon0/power1_input", part(5));

    PowerEnvironment environment;
    environment.sysfs_root = root;
    environment.nvidia_smi = fuzz::scratch_folder() / "kein-nvidia-smi";
    environment.windows = false;
    PowerMeter meter(environment);
    check(meter.measurement());
    fuzz::write_scratch_file("sys/class/powercap/intel-rapl:0/energy_uj", part(6));
    check(meter.sample());
    return 0;
}
