#include "platform/hardware.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace tarvelo::platform {
namespace {

using test::fixture_path;
using test::read_text;
using test::TempFolder;

TEST(CpuinfoTest, RecordedVmGivesModelNameAndCores) {
    const std::string cpuinfo = read_text(fixture_path("proc_cpuinfo_epyc_vm_2cpu.txt"));
    EXPECT_EQ(parse_cpuinfo_processor_name(cpuinfo), "AMD EPYC");
    EXPECT_EQ(parse_cpuinfo_physical_cores(cpuinfo), 2);
}

TEST(CpuinfoTest, PhysicalCoresCountDistinctCoresOverAllSockets) {
    struct Case {
        const char* label;
        std::string text;
        std::optional<int> cores;
    };
    const auto cpu = [](int n, int package, int core) {
        return "processor\t: " + std::to_string(n) + "\nphysical id\t: " + std::to_string(package) +
               "\ncore id\t\t: " + std::to_string(core) + "\n\n";
    };
    const Case cases[] = {
        {"hyper-threads share a core", cpu(0, 0, 0) + cpu(1, 0, 0) + cpu(2, 0, 1) + cpu(3, 0, 1),
         2},
        {"same core id on two sockets", cpu(0, 0, 0) + cpu(1, 0, 1) + cpu(2, 1, 0) + cpu(3, 1, 1),
         4},
        {"no topology fields (ARM)", "processor\t: 0\nBogoMIPS\t: 108.00\n\nprocessor\t: 1\n",
         std::nullopt},
        {"one processor without core id", cpu(0, 0, 0) + "processor\t: 1\nphysical id\t: 0\n",
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parse_cpuinfo_physical_cores(c.text), c.cores);
    }
}

TEST(CpuinfoTest, ProcessorNameFallsBackToOtherArchitecturesFields) {
    EXPECT_EQ(parse_cpuinfo_processor_name("processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7\n"
                                           "cpu MHz\t\t: 3400.000\n"),
              "Intel(R) Core(TM) i7");
    EXPECT_EQ(parse_cpuinfo_processor_name("Processor\t: ARMv7 Processor rev 4 (v7l)\n"),
              "ARMv7 Processor rev 4 (v7l)");
    EXPECT_EQ(parse_cpuinfo_processor_name("processor\t: 0\ncpu\t\t: POWER9 (raw)\ncpu MHz\t: 1\n"),
              "POWER9 (raw)");
    // "cpu MHz" and "cpu cores" are not the "cpu" field.
    EXPECT_EQ(parse_cpuinfo_processor_name("cpu MHz\t: 2000\ncpu cores\t: 4\n"), std::nullopt);
    EXPECT_EQ(parse_cpuinfo_processor_name("model name\t:   \n"), std::nullopt);
}

TEST(TopologyTest, CountsPackageAndCorePairsFromSysfs) {
    TempFolder sys;
    const auto cpu = [&](int n, int package, int core) {
        const std::string base = "cpu" + std::to_string(n) + "/topology/";
        sys.write(base + "physical_package_id", std::to_string(package) + "\n");
        sys.write(base + "core_id", std::to_string(core) + "\n");
    };
    cpu(0, 0, 0);
    cpu(1, 0, 0);
    cpu(2, 1, 0);
    cpu(3, 1, 4);
    sys.write("cpufreq/policy0", "x");  // not a cpuN folder
    EXPECT_EQ(topology_physical_cores(sys.path()), 3);

    TempFolder empty;
    EXPECT_EQ(topology_physical_cores(empty.path()), std::nullopt);
    EXPECT_EQ(topology_physical_cores(empty.path() / "missing"), std::nullopt);
}

TEST(LspciTest, RecordedVmWithoutDisplayControllerGivesNoDevices) {
    EXPECT_TRUE(parse_lspci_display_devices(read_text(fixture_path("lspci_vmm_nn_k_virtio_vm.txt")))
                    .empty());
}

TEST(LspciTest, DisplayControllersInListedOrderWithoutNumericIds) {
    const auto devices = parse_lspci_display_devices(
        read_text(fixture_path("lspci_vmm_nn_k_three_gpus_RECONSTRUCTED.txt")));
    ASSERT_EQ(devices.size(), 3u);  // the audio device is skipped
    EXPECT_EQ(devices[0].slot, "0000:00:02.0");
    EXPECT_EQ(devices[0].name, "Intel Corporation HD Graphics 530");
    EXPECT_EQ(devices[0].driver, "i915");
    EXPECT_EQ(devices[1].name, "NVIDIA Corporation GA104 [GeForce RTX 3070]");
    EXPECT_EQ(devices[2].name,
              "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
    EXPECT_EQ(devices[2].driver, "amdgpu");
}

TEST(LspciTest, SysfsAddsMemoryAndDriverVersion) {
    TempFolder sys;
    sys.write("bus/pci/devices/0000:03:00.0/mem_info_vram_total", "17163091968\n");
    sys.write("bus/pci/devices/0000:01:00.0/mem_info_vram_total", "0\n");
    sys.write("module/nvidia/version", "535.183.01\n");
    sys.write("module/virtio_pci/version", "1.0\n");
    const std::vector<PciDisplayDevice> devices{
        {"0000:01:00.0", "NVIDIA", "nvidia"},
        {"0000:03:00.0", "AMD", "amdgpu"},
        {"0000:04:00.0", "Virtio", "virtio-pci"},
        {"../../etc", "Odd", "../nvidia"},
    };
    const auto adapters = describe_pci_display_devices(devices, sys.path());
    ASSERT_EQ(adapters.size(), 4u);
    EXPECT_EQ(adapters[0].memory_bytes, std::nullopt);  // zero means not reported
    EXPECT_EQ(adapters[0].driver_version, "535.183.01");
    EXPECT_EQ(adapters[1].memory_bytes, 17163091968u);
    EXPECT_EQ(adapters[1].driver_version, "");
    EXPECT_EQ(adapters[2].driver_version, "1.0");
    EXPECT_EQ(adapters[3].name, "Odd");
    EXPECT_EQ(adapters[3].driver_version, "");
}

TEST(CimTest, CoreSum) {
    struct Case {
        const char* output;
        std::optional<int> cores;
    };
    const Case cases[] = {
        {"8\r\n", 8},
        {"16", 16},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"  \r\n", std::nullopt},
        {"null", std::nullopt},
        {"\"8\"", std::nullopt},
        {"WARNUNG", std::nullopt},
        {"-2", std::nullopt},
        {"8.0", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parse_cim_core_sum(c.output), c.cores);
    }
}

TEST(CimTest, VideoControllers) {
    const auto single = parse_cim_video_controllers(
        R"({"Name":"AMD Radeon(TM) Graphics","AdapterRAM":536870912,"DriverVersion":"31.0.21912.14"})");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].name, "AMD Radeon(TM) Graphics");
    EXPECT_EQ(single[0].memory_bytes, 536870912u);
    EXPECT_EQ(single[0].driver_version, "31.0.21912.14");

    const auto list = parse_cim_video_controllers(
        R"([{"Name":"NVIDIA GeForce RTX 3070","AdapterRAM":4293918720,"DriverVersion":"31.0.15.5222"},)"
        R"({"Name":"","AdapterRAM":0,"DriverVersion":null},{"AdapterRAM":null}])");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].memory_bytes, 4293918720u);
    EXPECT_EQ(list[1].name, "");
    EXPECT_EQ(list[1].memory_bytes, std::nullopt);
    EXPECT_EQ(list[1].driver_version, "");
    EXPECT_EQ(list[2].name, "");

    for (const char* unreadable :
         {"", "   ", "not json", "42", "[1, 2]", "[{\"Name\":\"A\"}, 3]"}) {
        SCOPED_TRACE(unreadable);
        EXPECT_TRUE(parse_cim_video_controllers(unreadable).empty());
    }
}

TEST(Utf8Test, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(replace_invalid_utf8("Grafikkarte f\x81r"), "Grafikkarte f\xEF\xBF\xBDr");
    EXPECT_EQ(replace_invalid_utf8("\xC3\xA4\xE2\x82\xAC"), "\xC3\xA4\xE2\x82\xAC");
    EXPECT_EQ(replace_invalid_utf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // truncated
    EXPECT_EQ(replace_invalid_utf8("\xED\xA0\x80"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    // Undecodable bytes inside a JSON string still leave readable JSON.
    const auto adapters =
        parse_cim_video_controllers(replace_invalid_utf8("{\"Name\":\"Karte \x84\"}"));
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].name, "Karte \xEF\xBF\xBD");
}

}  // namespace
}  // namespace tarvelo::platform
