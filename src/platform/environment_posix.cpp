#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tarvelo::platform {

namespace fs = std::filesystem;

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

fs::path home_folder() {
    if (auto home = env_value("HOME"); home && !home->empty()) return fs::path(*home);
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return fs::path(pw->pw_dir);
    return fs::path("/");
}

namespace {

fs::path xdg_base(const char* variable, const char* fallback) {
    // XDG requires an absolute path; relative values are ignored.
    if (auto value = env_value(variable);
        value && !value->empty() && fs::path(*value).is_absolute())
        return fs::path(*value);
    return home_folder() / fallback;
}

}  // namespace

fs::path default_local_data_base() { return xdg_base("XDG_DATA_HOME", ".local/share"); }

fs::path config_base() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

fs::path executable_path() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return fs::path();
        if (static_cast<std::size_t>(n) < buf.size())
            return fs::path(std::string(buf.data(), static_cast<std::size_t>(n)));
        buf.resize(buf.size() * 2);
    }
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void use_utf8_console() {}

bool display_available() {
    const auto x11 = env_value("DISPLAY");
    const auto wayland = env_value("WAYLAND_DISPLAY");
    return (x11 && !x11->empty()) || (wayland && !wayland->empty());
}

}  // namespace tarvelo::platform
