#pragma once

#include "platform/hardware.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvelo {

struct GpuInfo {
    std::string name;
    std::optional<std::uint64_t> adapter_ram_bytes;
    std::string driver_version;
};

struct SystemInfo {
    std::string computer_name;
    std::string operating_system;
    std::string cpu_name;
    std::optional<int> physical_cores;
    int logical_cores = 1;
    std::uint64_t memory_bytes = 0;
    std::vector<GpuInfo> gpus;
    int suggested_power_watts = 0;
    std::string estimate_note;
};

// The hardware inventory with a wall-power estimate. Each query that fails leaves its fallback;
// only a hardware-query shell that cannot be started at all fails (std::system_error). A stop
// request ends the running query's helper program and throws CancelledError.
SystemInfo probe_system(std::stop_token stop = {});

// Single-threaded SHA-256 calls per second over a 1024-byte buffer for `seconds` seconds.
// InvalidValueError for a duration of zero or less or one that is not finite; CancelledError
// when `stop` is requested before the time is up.
double synthetic_cpu_benchmark(double seconds = 2.0, std::stop_token stop = {});

// What the platform reported, before fallbacks.
struct SystemFacts {
    std::vector<platform::GraphicsAdapter> adapters;
    std::optional<int> physical_cores;
    std::string computer_name;
    platform::OperatingSystemNames operating_system;
    std::optional<std::string> processor_name;
    std::string processor_identifier;
    std::optional<int> logical_processors;
    std::optional<std::uint64_t> memory_bytes;
};

SystemInfo system_info_from_facts(const SystemFacts& facts);

struct PowerEstimate {
    int watts = 0;
    std::string note;
};

PowerEstimate estimate_power(std::optional<int> physical_cores,
                             std::optional<int> logical_processors,
                             const std::vector<GpuInfo>& gpus);

// The record with all fields in order; missing counts and memory sizes as null.
nlohmann::ordered_json system_info_json(const SystemInfo& info);
// The command line's text report, one entry per line, without line ends.
std::vector<std::string> system_info_lines(const SystemInfo& info);

}  // namespace tarvelo
