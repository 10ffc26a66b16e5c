#include "system/system_probe.h"

#include "common/errors.h"
#include "common/json_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

namespace tarvelo {
namespace {

const std::string CPU_NOTE =
    "Grobe CPU-/Systemschätzung. Für belastbare Werte ein Steckdosenmessgerät verwenden.";
const std::string GPU_NOTE =
    "Grobe Schätzung für CPU, System und eine diskrete GPU. Für belastbare Werte ein "
    "Steckdosenmessgerät verwenden.";

TEST(PowerEstimateTest, TableOverCoreCounts) {
    struct Case {
        int cores;
        int without_gpu;
        int with_gpu;
    };
    const Case cases[] = {{1, 90, 350},   {2, 90, 350},   {4, 90, 350},   {5, 95, 350},
                          {6, 105, 350},  {8, 125, 350},  {12, 165, 385}, {16, 205, 425},
                          {27, 315, 535}, {28, 320, 540}, {64, 320, 540}};
    const std::vector<GpuInfo> discrete{{"NVIDIA GeForce RTX 3070", std::nullopt, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cores);
        const auto plain = estimate_power(c.cores, 64, {});
        EXPECT_EQ(plain.watts, c.without_gpu);
        EXPECT_EQ(plain.note, CPU_NOTE);
        const auto gpu = estimate_power(c.cores, 64, discrete);
        EXPECT_EQ(gpu.watts, c.with_gpu);
        EXPECT_EQ(gpu.note, GPU_NOTE);
    }
}

TEST(PowerEstimateTest, WithoutPhysicalCountHalfTheLogicalProcessorsCount) {
    EXPECT_EQ(estimate_power(std::nullopt, 24, {}).watts, 165);  // 12 cores
    EXPECT_EQ(estimate_power(0, 24, {}).watts, 165);
    EXPECT_EQ(estimate_power(std::nullopt, 13, {}).watts, 105);  // 6 cores, rounded down
    EXPECT_EQ(estimate_power(std::nullopt, 1, {}).watts, 90);
    EXPECT_EQ(estimate_power(std::nullopt, std::nullopt, {}).watts, 90);
}

TEST(PowerEstimateTest, DiscreteCardIsAnyNameWithNvidiaRadeonOrArc) {
    struct Case {
        const char* name;
        bool discrete;
    };
    const Case cases[] = {
        {"AMD Radeon(TM) Graphics", true},  // integrated, still counted
        {"Intel(R) Arc(TM) A770 Graphics", true},
        {"NVIDIA GeForce GTX 1060", true},
        {"Microsoft Basic Display Adapter", false},
        {"Parsec Virtual Display Adapter", false},  // no "arc" in it
        {"Search Graphics", true},                  // plain substring: "sEARCh"
        {"Intel(R) UHD Graphics 630", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GpuInfo> gpus{{"Intel(R) UHD Graphics", std::nullopt, ""},
                                        {c.name, std::nullopt, ""}};
        EXPECT_EQ(estimate_power(8, 16, gpus).watts, c.discrete ? 350 : 125);
    }
}

TEST(SystemInfoTest, FallbacksForEverythingUnreported) {
    SystemFacts facts;
    facts.adapters = {{"", std::nullopt, ""}};
    facts.physical_cores = 0;
    facts.processor_name = " \t ";
    facts.operating_system = {"Linux", "6.1.0", "#1 SMP"};
    const SystemInfo info = system_info_from_facts(facts);
    EXPECT_EQ(info.computer_name, "Unbekannt");
    EXPECT_EQ(info.operating_system, "Linux 6.1.0 (#1 SMP)");
    EXPECT_EQ(info.cpu_name, "Unbekannte CPU");
    EXPECT_EQ(info.physical_cores, std::nullopt);
    EXPECT_EQ(info.logical_cores, 1);
    EXPECT_EQ(info.memory_bytes, 0u);
    ASSERT_EQ(info.gpus.size(), 1u);
    EXPECT_EQ(info.gpus[0].name, "Unbekannte GPU");
    EXPECT_EQ(info.suggested_power_watts, 90);
    EXPECT_EQ(info.estimate_note, CPU_NOTE);
}

TEST(SystemInfoTest, BlankProcessorNameFallsBackToTheIdentifier) {
    SystemFacts facts;
    facts.processor_name = "   ";
    facts.processor_identifier = " Intel64 Family 6 Model 158 Stepping 10, GenuineIntel ";
    EXPECT_EQ(system_info_from_facts(facts).cpu_name,
              "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel");
    facts.processor_name = "  AMD Ryzen 7 5800X 8-Core Processor   ";
    EXPECT_EQ(system_info_from_facts(facts).cpu_name, "AMD Ryzen 7 5800X 8-Core Processor");
}

SystemInfo sample_info() {
    SystemFacts facts;
    facts.adapters = {{"NVIDIA GeForce RTX 3070", 8589934592u, "31.0.15.5222"},
                      {"Intel(R) UHD Graphics 630", std::nullopt, ""}};
    facts.physical_cores = 8;
    facts.computer_name = "BÜRO-PC";
    facts.operating_system = {"Windows", "10", "10.0.19045"};
    facts.processor_name = "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz";
    facts.logical_processors = 8;
    facts.memory_bytes = 34282438656u;
    return system_info_from_facts(facts);
}

TEST(SystemInfoTest, JsonHoldsAllFieldsInOrder) {
    const std::string expected = R"json({
  "computer_name": "BÜRO-PC",
  "operating_system": "Windows 10 (10.0.19045)",
  "cpu_name": "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz",
  "physical_cores": 8,
  "logical_cores": 8,
  "memory_bytes": 34282438656,
  "gpus": [
    {
      "name": "NVIDIA GeForce RTX 3070",
      "adapter_ram_bytes": 8589934592,
      "driver_version": "31.0.15.5222"
    },
    {
      "name": "Intel(R) UHD Graphics 630",
      "adapter_ram_bytes": null,
      "driver_version": ""
    }
  ],
  "suggested_power_watts": 350,
  "estimate_note": ")json" + GPU_NOTE +
                                 "\"\n}";
    EXPECT_EQ(json_text(system_info_json(sample_info())), expected);
    SystemInfo bare = sample_info();
    bare.physical_cores.reset();
    bare.gpus.clear();
    const auto json = system_info_json(bare);
    EXPECT_TRUE(json["physical_cores"].is_null());
    EXPECT_TRUE(json["gpus"].is_array() && json["gpus"].empty());
}

TEST(SystemInfoTest, TextLines) {
    const std::vector<std::string> expected{
        "CPU: Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz",
        "Kerne: 8 physisch / 8 logisch",
        "RAM: 31.9 GiB",
        "GPU: NVIDIA GeForce RTX 3070",
        "GPU: Intel(R) UHD Graphics 630",
        "Leistungsschätzung: 350 W",
        GPU_NOTE,
    };
    EXPECT_EQ(system_info_lines(sample_info()), expected);

    SystemInfo bare = sample_info();
    bare.physical_cores.reset();
    bare.gpus.clear();
    bare.memory_bytes = 0;
    const auto lines = system_info_lines(bare);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Kerne: nicht gemeldet physisch / 8 logisch");
    EXPECT_EQ(lines[2], "RAM: 0.0 GiB");
}

// Compared with what the kernel reports through other files than the probe reads.
TEST(SystemProbeTest, ProbesThisMachine) {
    const SystemInfo info = probe_system();
    auto first_line = [](const std::string& path) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    };
    EXPECT_EQ(info.computer_name, first_line("/proc/sys/kernel/hostname"));
    EXPECT_EQ(info.operating_system, first_line("/proc/sys/kernel/ostype") + " " +
                                         first_line("/proc/sys/kernel/osrelease") + " (" +
                                         first_line("/proc/sys/kernel/version") + ")");
    // The online processors as a range list such as "0-3,6".
    int online = 0;
    std::stringstream ranges(first_line("/sys/devices/system/cpu/online"));
    for (std::string range; std::getline(ranges, range, ',');) {
        const auto dash = range.find('-');
        online += dash == std::string::npos
                      ? 1
                      : std::stoi(range.substr(dash + 1)) - std::stoi(range.substr(0, dash)) + 1;
    }
    EXPECT_EQ(info.logical_cores, online);
    std::ifstream meminfo("/proc/meminfo");
    std::uint64_t total_kib = 0;
    for (std::string key; meminfo >> key;) {
        if (key == "MemTotal:") {
            meminfo >> total_kib;
            break;
        }
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    ASSERT_GT(total_kib, 0u);
    EXPECT_EQ(info.memory_bytes, total_kib * 1024);
    if (info.physical_cores) {
        EXPECT_LE(*info.physical_cores, info.logical_cores);
    }
    EXPECT_EQ(info.suggested_power_watts,
              estimate_power(info.physical_cores, info.logical_cores, info.gpus).watts);
}

TEST(SystemProbeTest, StoppedProbeIsCancelled) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(probe_system(stop.get_token()), CancelledError);
}

TEST(SyntheticBenchmarkTest, RejectsDurationsThatAreNotPositiveOrNotFinite) {
    const std::string not_positive = "Die Benchmarkdauer muss größer als 0 sein.";
    const std::string not_finite = "Die Benchmarkdauer muss eine endliche Zahl sein.";
    const struct {
        double seconds;
        const std::string& message;
    } cases[] = {
        {0.0, not_positive},
        {-0.0, not_positive},
        {-1.0, not_positive},
        {std::numeric_limits<double>::infinity(), not_finite},
        {-std::numeric_limits<double>::infinity(), not_finite},
        {std::numeric_limits<double>::quiet_NaN(), not_finite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        try {
            synthetic_cpu_benchmark(c.seconds);
            ADD_FAILURE() << "expected InvalidValueError";
        } catch (const InvalidValueError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(SyntheticBenchmarkTest, StopEndsTheRunWithCancelledError) {
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    // Without the stop this would run for an hour.
    EXPECT_THROW(synthetic_cpu_benchmark(3600.0, stop.get_token()), CancelledError);
    stopper.join();
}

TEST(SyntheticBenchmarkTest, ReportsHashCallsPerSecond) {
    const double rate = synthetic_cpu_benchmark(0.2);
    EXPECT_TRUE(std::isfinite(rate));
    EXPECT_GT(rate, 100.0);  // any working SHA-256 manages far more than this
    EXPECT_GE(synthetic_cpu_benchmark(1e-9), 0.0);
}

}  // namespace
}  // namespace tarvelo
