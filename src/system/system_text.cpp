#include "system/system_text.h"

#include "common/numbers.h"

#include <algorithm>

namespace tarvelo {

namespace {

// With a decimal point: the text mirrors the probe's figures, not the German tables.
std::string gib(std::uint64_t bytes) { return format_fixed(bytes / 1073741824.0, 1); }

}  // namespace

std::string system_text(const SystemInfo& info, std::string_view system_name) {
    std::string text = "Rechner: " + info.computer_name + "\n" + std::string(system_name) + ": " +
                       info.operating_system + "\n\nCPU: " + info.cpu_name + "\nPhysische Kerne: " +
                       (info.physical_cores.value_or(0) > 0 ? std::to_string(*info.physical_cores)
                                                            : std::string("nicht gemeldet")) +
                       "\nLogische Prozessoren: " + std::to_string(info.logical_cores) +
                       "\nArbeitsspeicher: " + gib(info.memory_bytes) + " GiB\n\n";
    if (info.gpus.empty()) text += "GPU: nicht ermittelt\n";
    for (std::size_t i = 0; i < info.gpus.size(); ++i) {
        const GpuInfo& gpu = info.gpus[i];
        if (i > 0) text += "\n";
        text += "GPU " + std::to_string(i + 1) + ": " + gpu.name + "\n  Videospeicher: " +
                (gpu.adapter_ram_bytes.value_or(0) > 0 ? gib(*gpu.adapter_ram_bytes) + " GiB"
                                                       : std::string("nicht gemeldet")) +
                "\n  Treiber: " +
                (gpu.driver_version.empty() ? std::string("nicht gemeldet") : gpu.driver_version) +
                "\n";
    }
    text += "\nVorgeschlagene Leistungsaufnahme: " + std::to_string(info.suggested_power_watts) +
            " W\n" + info.estimate_note;
    return text;
}

std::string system_summary(const SystemInfo& info) {
    return info.cpu_name + " · " + std::to_string(info.logical_cores) + " logische Prozessoren · " +
           gib(info.memory_bytes) + " GiB RAM";
}

std::string power_estimate_note(std::string_view system_name) {
    return "Die Leistungsaufnahme kann " + std::string(system_name) +
           " nicht zuverlässig bestimmen. Die App zeigt deshalb eine vorsichtige Schätzung, die "
           "durch einen Messwert von der Steckdose ersetzt werden sollte.";
}

int suggested_threads(const SystemInfo& info) {
    return info.physical_cores.value_or(0) > 0 ? *info.physical_cores
                                               : std::max(1, info.logical_cores / 2);
}

}  // namespace tarvelo
