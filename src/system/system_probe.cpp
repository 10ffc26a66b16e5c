#include "system/system_probe.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>

namespace tarvelo {

namespace {

constexpr std::string_view NOTE_WITH_GPU =
    "Grobe Schätzung für CPU, System und eine diskrete GPU. Für belastbare Werte ein "
    "Steckdosenmessgerät verwenden.";
constexpr std::string_view NOTE_CPU_ONLY =
    "Grobe CPU-/Systemschätzung. Für belastbare Werte ein Steckdosenmessgerät verwenden.";

bool has_discrete_gpu(const std::vector<GpuInfo>& gpus) {
    // Plain substrings on purpose: integrated Radeon graphics count as well.
    return std::any_of(gpus.begin(), gpus.end(), [](const GpuInfo& gpu) {
        const std::string name = to_lower(gpu.name);
        return name.find("nvidia") != std::string::npos ||
               name.find("radeon") != std::string::npos || name.find("arc") != std::string::npos;
    });
}

}  // namespace

PowerEstimate estimate_power(std::optional<int> physical_cores,
                             std::optional<int> logical_processors,
                             const std::vector<GpuInfo>& gpus) {
    int cores = 0;
    if (physical_cores && *physical_cores > 0)
        cores = *physical_cores;
    else if (logical_processors && *logical_processors > 0)
        cores = *logical_processors / 2;
    else
        cores = 2;
    cores = std::max(cores, 1);
    const long long raw = 45LL + 10LL * cores;
    const int cpu_and_system = static_cast<int>(std::clamp(raw, 90LL, 320LL));
    if (has_discrete_gpu(gpus))
        return {std::max(350, cpu_and_system + 220), std::string(NOTE_WITH_GPU)};
    return {cpu_and_system, std::string(NOTE_CPU_ONLY)};
}

SystemInfo system_info_from_facts(const SystemFacts& facts) {
    SystemInfo info;
    for (const platform::GraphicsAdapter& adapter : facts.adapters) {
        info.gpus.push_back({adapter.name.empty() ? std::string("Unbekannte GPU") : adapter.name,
                             adapter.memory_bytes, adapter.driver_version});
    }
    if (facts.physical_cores && *facts.physical_cores > 0)
        info.physical_cores = facts.physical_cores;
    const PowerEstimate estimate =
        estimate_power(info.physical_cores, facts.logical_processors, info.gpus);
    info.suggested_power_watts = estimate.watts;
    info.estimate_note = estimate.note;

    info.computer_name = facts.computer_name.empty() ? "Unbekannt" : facts.computer_name;
    info.operating_system =
        fmt::format("{} {} ({})", facts.operating_system.system, facts.operating_system.release,
                    facts.operating_system.version);
    // A readable but blank name counts as unreadable.
    std::string cpu = facts.processor_name ? trim(*facts.processor_name) : std::string();
    if (cpu.empty()) cpu = trim(facts.processor_identifier);
    info.cpu_name = cpu.empty() ? "Unbekannte CPU" : cpu;
    info.logical_cores =
        facts.logical_processors && *facts.logical_processors > 0 ? *facts.logical_processors : 1;
    info.memory_bytes = facts.memory_bytes.value_or(0);
    return info;
}

SystemInfo probe_system(std::stop_token stop) {
    auto check_stop = [&] {
        if (stop.stop_requested()) throw CancelledError();
    };
    check_stop();
    SystemFacts facts;
    facts.adapters = platform::graphics_adapters(stop);
    check_stop();
    facts.physical_cores = platform::physical_core_count(stop);
    check_stop();
    facts.computer_name = platform::computer_name();
    facts.operating_system = platform::operating_system_names();
    facts.processor_name = platform::processor_name();
    facts.processor_identifier = platform::processor_identifier();
    facts.logical_processors = platform::logical_processor_count();
    facts.memory_bytes = platform::installed_memory_bytes();
    return system_info_from_facts(facts);
}

double synthetic_cpu_benchmark(double seconds, std::stop_token stop) {
    if (!std::isfinite(seconds))
        throw InvalidValueError("Die Benchmarkdauer muss eine endliche Zahl sein.");
    if (seconds <= 0) throw InvalidValueError("Die Benchmarkdauer muss größer als 0 sein.");

    std::array<unsigned char, 1024> buffer{};
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
        throw Error("Der Zufallsgenerator des Systems hat keine Daten geliefert.");
    // Fetched once and reused: a fresh fetch or context per pass would measure OpenSSL's
    // bookkeeping instead of the hash.
    const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(
        EVP_MD_fetch(nullptr, "SHA256", nullptr), &EVP_MD_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                      &EVP_MD_CTX_free);
    if (!md || !ctx) throw Error("SHA-256 steht in dieser Installation nicht zur Verfügung.");

    using clock = std::chrono::steady_clock;
    const std::chrono::duration<double> duration(seconds);
    const auto start = clock::now();
    std::uint64_t count = 0;
    while (clock::now() - start < duration) {
        if (stop.stop_requested()) throw CancelledError();
        if (EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr) != 1 ||
            EVP_DigestUpdate(ctx.get(), buffer.data(), buffer.size()) != 1 ||
            EVP_DigestFinal_ex(ctx.get(), buffer.data(), nullptr) != 1)
            throw Error("Die SHA-256-Berechnung ist fehlgeschlagen.");
        ++count;
    }
    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    if (elapsed <= 0) return 0.0;
    return static_cast<double>(count) / elapsed;
}

nlohmann::ordered_json system_info_json(const SystemInfo& info) {
    nlohmann::ordered_json gpus = nlohmann::ordered_json::array();
    for (const GpuInfo& gpu : info.gpus) {
        nlohmann::ordered_json entry;
        entry["name"] = gpu.name;
        entry["adapter_ram_bytes"] =
            gpu.adapter_ram_bytes ? nlohmann::ordered_json(*gpu.adapter_ram_bytes) : nullptr;
        entry["driver_version"] = gpu.driver_version;
        gpus.push_back(std::move(entry));
    }
    nlohmann::ordered_json out;
    out["computer_name"] = info.computer_name;
    out["operating_system"] = info.operating_system;
    out["cpu_name"] = info.cpu_name;
    out["physical_cores"] =
        info.physical_cores ? nlohmann::ordered_json(*info.physical_cores) : nullptr;
    out["logical_cores"] = info.logical_cores;
    out["memory_bytes"] = info.memory_bytes;
    out["gpus"] = std::move(gpus);
    out["suggested_power_watts"] = info.suggested_power_watts;
    out["estimate_note"] = info.estimate_note;
    return out;
}

std::vector<std::string> system_info_lines(const SystemInfo& info) {
    std::vector<std::string> lines;
    lines.push_back("CPU: " + info.cpu_name);
    lines.push_back(
        fmt::format("Kerne: {} physisch / {} logisch",
                    info.physical_cores ? std::to_string(*info.physical_cores) : "nicht gemeldet",
                    info.logical_cores));
    lines.push_back(
        "RAM: " + format_fixed(static_cast<double>(info.memory_bytes) / 1073741824.0, 1) + " GiB");
    for (const GpuInfo& gpu : info.gpus) lines.push_back("GPU: " + gpu.name);
    lines.push_back(fmt::format("Leistungsschätzung: {} W", info.suggested_power_watts));
    lines.push_back(info.estimate_note);
    return lines;
}

}  // namespace tarvelo
