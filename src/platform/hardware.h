#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::platform {

// Each hardware query that starts a helper program gives up after this long.
inline constexpr std::chrono::seconds HARDWARE_QUERY_LIMIT{15};

struct OperatingSystemNames {
    std::string system;   // "Windows", "Linux"
    std::string release;  // "10", "6.1.0-18-amd64"
    std::string version;  // "10.0.19045", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1"
};

// One graphics adapter as the system reports it; empty fields were not reported.
struct GraphicsAdapter {
    std::string name;
    std::optional<std::uint64_t> memory_bytes;  // never 0
    std::string driver_version;
};

// The machine's network name; may be empty.
std::string computer_name();
OperatingSystemNames operating_system_names();
// How texts name the running system: "Windows" on Windows, else the kernel's name ("Linux");
// "Betriebssystem" when the system does not say.
std::string running_system_name();
// Windows: ProcessorNameString of the first processor in the machine hive; Linux: the model name
// in /proc/cpuinfo. Untrimmed; nullopt when it cannot be read.
std::optional<std::string> processor_name();
// Windows: PROCESSOR_IDENTIFIER; elsewhere the machine type from uname. May be empty.
std::string processor_identifier();
std::optional<int> logical_processor_count();
// Installed physical memory; nullopt when the system does not say.
std::optional<std::uint64_t> installed_memory_bytes();

// Physical cores summed over all sockets; nullopt when unknown or zero. On Windows a PowerShell
// CIM query: throws std::system_error when PowerShell cannot be started at all. A stop request
// ends the query's helper program at once and gives no data.
std::optional<int> physical_core_count(std::stop_token stop = {});
// Graphics adapters in the order the system lists them; empty when none or when the query gives
// no data. A helper program (PowerShell on Windows, which throws as above; lspci elsewhere) that
// a stop request ends gives no data.
std::vector<GraphicsAdapter> graphics_adapters(std::stop_token stop = {});

// Parsers for the query outputs, kept apart from the queries so they can be tested everywhere.

// Undecodable UTF-8 sequences become U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// Output of the Win32_Processor NumberOfCores sum; nullopt unless a positive integer.
std::optional<int> parse_cim_core_sum(std::string_view output);
// Output of the Win32_VideoController query: one object or a list of objects.
std::vector<GraphicsAdapter> parse_cim_video_controllers(std::string_view output);

// First "model name" (or "Processor"/"Hardware" on ARM) in /proc/cpuinfo text.
std::optional<std::string> parse_cpuinfo_processor_name(std::string_view cpuinfo);
// Distinct (physical id, core id) pairs in /proc/cpuinfo text; nullopt when it has none.
std::optional<int> parse_cpuinfo_physical_cores(std::string_view cpuinfo);
// Distinct (package, core) pairs below a sysfs cpu folder such as /sys/devices/system/cpu.
std::optional<int> topology_physical_cores(const std::filesystem::path& cpu_root);

// One display controller (PCI class 03xx) from `lspci -D -vmm -nn -k`.
struct PciDisplayDevice {
    std::string slot;    // "0000:01:00.0"
    std::string name;    // vendor and device names without their numeric IDs
    std::string driver;  // kernel driver in use, empty if none
};
std::vector<PciDisplayDevice> parse_lspci_display_devices(std::string_view output);
// Adds the memory size and driver version that sysfs holds for the devices (amdgpu's
// mem_info_vram_total, the driver module's version file).
std::vector<GraphicsAdapter> describe_pci_display_devices(
    const std::vector<PciDisplayDevice>& devices, const std::filesystem::path& sysfs_root);

}  // namespace tarvelo::platform
