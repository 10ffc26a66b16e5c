#include "system/system_text.h"

#include "platform/hardware.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

SystemInfo sample_system(int gpus) {
    SystemInfo info;
    info.computer_name = "WERKBANK";
    info.operating_system = "Windows 10 (10.0.19045)";
    info.cpu_name = "AMD Ryzen 7 5800X 8-Core Processor";
    info.physical_cores = 8;
    info.logical_cores = 16;
    info.memory_bytes = 34359738368ULL;
    if (gpus > 0) info.gpus.push_back({"NVIDIA GeForce RTX 3060", 12884901888ULL, "31.0.15.3623"});
    if (gpus > 1) info.gpus.push_back({"AMD Radeon RX 6600", std::nullopt, ""});
    info.suggested_power_watts = 185;
    info.estimate_note = "Schätzung aus CPU-Kernen und Grafikadaptern.\nBitte messen.";
    return info;
}

TEST(SystemTextTest, ListsTheProbeLineByLine) {
    EXPECT_EQ(system_text(sample_system(2), "Windows"),
              "Rechner: WERKBANK\nWindows: Windows 10 (10.0.19045)\n\n"
              "CPU: AMD Ryzen 7 5800X 8-Core Processor\nPhysische Kerne: 8\n"
              "Logische Prozessoren: 16\nArbeitsspeicher: 32.0 GiB\n\n"
              "GPU 1: NVIDIA GeForce RTX 3060\n  Videospeicher: 12.0 GiB\n"
              "  Treiber: 31.0.15.3623\n\n"
              "GPU 2: AMD Radeon RX 6600\n  Videospeicher: nicht gemeldet\n"
              "  Treiber: nicht gemeldet\n\n"
              "Vorgeschlagene Leistungsaufnahme: 185 W\n"
              "Schätzung aus CPU-Kernen und Grafikadaptern.\nBitte messen.");
    SystemInfo bare = sample_system(0);
    bare.physical_cores.reset();
    bare.operating_system = "Linux 6.1.0-18-amd64 (#1 SMP)";
    const std::string text = system_text(bare, "Linux");
    EXPECT_EQ(text.substr(0, text.find("\n\nCPU")),
              "Rechner: WERKBANK\nLinux: Linux 6.1.0-18-amd64 (#1 SMP)");
    EXPECT_NE(text.find("Physische Kerne: nicht gemeldet\n"), std::string::npos);
    EXPECT_NE(text.find("\n\nGPU: nicht ermittelt\n\nVorgeschlagene"), std::string::npos);
    EXPECT_EQ(system_summary(bare),
              "AMD Ryzen 7 5800X 8-Core Processor · 16 logische Prozessoren · 32.0 GiB RAM");
}

TEST(SystemTextTest, PowerNoteNamesTheRunningSystem) {
    EXPECT_EQ(power_estimate_note("Windows"),
              "Die Leistungsaufnahme kann Windows nicht zuverlässig bestimmen. Die App zeigt "
              "deshalb eine vorsichtige Schätzung, die durch einen Messwert von der Steckdose "
              "ersetzt werden sollte.");
#ifndef _WIN32
    EXPECT_EQ(platform::running_system_name(), "Linux");
    EXPECT_NE(power_estimate_note(platform::running_system_name()).find("kann Linux nicht"),
              std::string::npos);
#endif
}

TEST(SystemTextTest, SuggestedThreadsFallBackToHalfTheLogicalProcessors) {
    struct Case {
        std::optional<int> physical;
        int logical;
        int threads;
    };
    for (const Case& c : {Case{8, 16, 8}, Case{std::nullopt, 16, 8}, Case{0, 6, 3},
                          Case{std::nullopt, 1, 1}, Case{std::nullopt, 3, 1}}) {
        SystemInfo info;
        info.physical_cores = c.physical;
        info.logical_cores = c.logical;
        EXPECT_EQ(suggested_threads(info), c.threads) << c.logical;
    }
}

}  // namespace
}  // namespace tarvelo
