#include "platform/hardware.h"

#include "platform/command_capture.h"
#include "platform/environment.h"
#include "platform/wide_text.h"

#include <windows.h>

#include <string>

namespace tarvelo::platform {

namespace {

const std::string CORE_SCRIPT =
    "(Get-CimInstance Win32_Processor | Measure-Object -Property NumberOfCores -Sum).Sum | "
    "ConvertTo-Json -Compress";
const std::string VIDEO_SCRIPT =
    "Get-CimInstance Win32_VideoController | Select-Object Name,AdapterRAM,DriverVersion | "
    "ConvertTo-Json -Compress";

// Runs one PowerShell script; nullopt for no data. Throws when PowerShell cannot be started.
std::optional<std::string> powershell_output(const std::string& script, std::stop_token stop) {
    const CapturedCommand result = run_captured({"powershell.exe", "-NoProfile", "-NonInteractive",
                                                 "-ExecutionPolicy", "Bypass", "-Command", script},
                                                HARDWARE_QUERY_LIMIT, std::move(stop));
    if (result.timed_out || result.cancelled || result.exit_code != 0) return std::nullopt;
    std::string text = replace_invalid_utf8(result.out);
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return std::nullopt;
    return text;
}

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

}  // namespace

std::string computer_name() {
    DWORD size = 0;
    GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    if (size == 0) return {};
    std::wstring name(size, L'\0');
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return {};
    name.resize(size);
    return narrow(name);
}

OperatingSystemNames operating_system_names() {
    // GetVersionEx reports the version the program was manifested for, RtlGetVersion the real one.
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto rtl_get_version =
        ntdll != nullptr ? reinterpret_cast<RtlGetVersionFn>(
                               reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                         : nullptr;
    if (rtl_get_version == nullptr || rtl_get_version(&info) != 0) return {"Windows", "", ""};
    const unsigned major = info.dwMajorVersion, minor = info.dwMinorVersion,
                   build = info.dwBuildNumber;
    std::string release;
    if (major == 10 && build >= 22000)
        release = "11";
    else if (major == 10)
        release = "10";
    else if (major == 6 && minor == 3)
        release = "8.1";
    else if (major == 6 && minor == 2)
        release = "8";
    else if (major == 6 && minor == 1)
        release = "7";
    else
        release = std::to_string(major) + "." + std::to_string(minor);
    return {"Windows", release,
            std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build)};
}

std::optional<std::string> processor_name() {
    const wchar_t* key = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    const wchar_t* value = L"ProcessorNameString";
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    return narrow(text);
}

std::string processor_identifier() { return env_value("PROCESSOR_IDENTIFIER").value_or(""); }

std::optional<int> logical_processor_count() {
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (count == 0) return std::nullopt;
    return static_cast<int>(count);
}

std::optional<std::uint64_t> installed_memory_bytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return status.ullTotalPhys;
}

std::optional<int> physical_core_count(std::stop_token stop) {
    const auto output = powershell_output(CORE_SCRIPT, std::move(stop));
    if (!output) return std::nullopt;
    return parse_cim_core_sum(*output);
}

std::vector<GraphicsAdapter> graphics_adapters(std::stop_token stop) {
    const auto output = powershell_output(VIDEO_SCRIPT, std::move(stop));
    if (!output) return {};
    return parse_cim_video_controllers(*output);
}

}  // namespace tarvelo::platform
