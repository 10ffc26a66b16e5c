#include "platform/environment.h"

#include "platform/wide_text.h"

#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <vector>

namespace tarvelo::platform {

namespace fs = std::filesystem;

std::optional<std::string> env_value(const char* name) {
    const std::wstring wide_name = widen(name);
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(needed, L'\0');
    const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    value.resize(written);
    return narrow(value);
}

fs::path home_folder() {
    if (auto profile = env_value("USERPROFILE"); profile && !profile->empty())
        return fs::path(widen(*profile));
    auto drive = env_value("HOMEDRIVE");
    auto path = env_value("HOMEPATH");
    if (drive && path) return fs::path(widen(*drive + *path));
    return fs::path(L"C:\\");
}

fs::path default_local_data_base() { return home_folder() / L"AppData" / L"Local"; }

fs::path config_base() { return default_local_data_base(); }

fs::path executable_path() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return fs::path();
        if (n < buf.size()) return fs::path(std::wstring(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

std::vector<std::string> utf8_arguments(int, char**) {
    // The narrow argv is in the ANSI code page; the wide command line keeps every character.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(narrow(wide[i]));
    LocalFree(wide);
    return args;
}

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

bool display_available() { return true; }

}  // namespace tarvelo::platform
