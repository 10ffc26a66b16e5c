#include "platform/hardware.h"

#include "platform/command_capture.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace tarvelo::platform {

namespace {

std::optional<std::string> read_proc_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(content).str();
}

}  // namespace

std::string computer_name() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return names.nodename;
}

OperatingSystemNames operating_system_names() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return {names.sysname, names.release, names.version};
}

std::optional<std::string> processor_name() {
    const auto cpuinfo = read_proc_file("/proc/cpuinfo");
    if (!cpuinfo) return std::nullopt;
    return parse_cpuinfo_processor_name(*cpuinfo);
}

std::string processor_identifier() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return names.machine;
}

std::optional<int> logical_processor_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1) return std::nullopt;
    return static_cast<int>(count);
}

std::optional<std::uint64_t> installed_memory_bytes() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

std::optional<int> physical_core_count(std::stop_token) {
    if (const auto cpuinfo = read_proc_file("/proc/cpuinfo")) {
        if (auto cores = parse_cpuinfo_physical_cores(*cpuinfo)) return cores;
    }
    return topology_physical_cores("/sys/devices/system/cpu");
}

std::vector<GraphicsAdapter> graphics_adapters(std::stop_token stop) {
    CapturedCommand listing;
    try {
        listing = run_captured({"lspci", "-D", "-vmm", "-nn", "-k"}, HARDWARE_QUERY_LIMIT,
                               std::move(stop));
    } catch (const std::system_error&) {
        return {};  // without pciutils there is simply no adapter data
    }
    if (listing.timed_out || listing.cancelled || listing.exit_code != 0) return {};
    return describe_pci_display_devices(
        parse_lspci_display_devices(replace_invalid_utf8(listing.out)), "/sys");
}

}  // namespace tarvelo::platform
