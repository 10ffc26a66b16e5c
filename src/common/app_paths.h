#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace tarvelo {

// Folder of the shipped read-only files: "resources" beside the executable (build tree and
// Windows installation), else the installed data folder relative to it ("../share/tarvelo").
std::filesystem::path resource_root();
std::filesystem::path resource_path(std::initializer_list<std::string_view> parts);

// Folder of the running executable.
std::filesystem::path executable_folder();

// A loadable module of the program by file name: beside the executable (build tree and Windows
// installation), else in the installed library folder relative to it ("../lib/tarvelo").
std::filesystem::path program_module_path(std::string_view file_name);

// Per-user data folder "<base>/KelbrandSoftware/Tarvelo"; the base is LOCALAPPDATA when set and
// not empty, else the system's default. Reads the environment: called once at start (the app
// context), nothing is created.
std::filesystem::path data_folder_from_environment();

// Files in a given data folder; the folder is created with its parents on every call.
std::filesystem::path persistent_root(const std::filesystem::path& data_folder);
std::filesystem::path settings_path(const std::filesystem::path& data_folder);
std::filesystem::path log_path(const std::filesystem::path& data_folder);
std::filesystem::path installation_id_path(const std::filesystem::path& data_folder);
std::filesystem::path update_state_path(const std::filesystem::path& data_folder);
// "miners" in the data folder, created on every call.
std::filesystem::path miner_storage_root(const std::filesystem::path& data_folder);

}  // namespace tarvelo
