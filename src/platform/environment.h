#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::platform {

// An environment variable as UTF-8; empty optional when it is not set.
std::optional<std::string> env_value(const char* name);

// The user's home folder.
std::filesystem::path home_folder();

// The per-user base for application data when LOCALAPPDATA is not usable:
// Windows "%USERPROFILE%\AppData\Local", elsewhere $XDG_DATA_HOME or ~/.local/share.
std::filesystem::path default_local_data_base();

// The per-user configuration base: Windows the same as the data base,
// elsewhere $XDG_CONFIG_HOME or ~/.config.
std::filesystem::path config_base();

// Absolute path of the running executable, links resolved.
std::filesystem::path executable_path();

// The program's arguments (without the program name) as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Lets the console show the program's UTF-8 output as such (Windows consoles default to an
// ANSI code page); nothing to do elsewhere.
void use_utf8_console();

// Whether a graphical session is reachable (always on Windows).
bool display_available();

}  // namespace tarvelo::platform
