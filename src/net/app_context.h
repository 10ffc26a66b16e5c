#pragma once

#include "net/service_addresses.h"

#include <chrono>
#include <filesystem>
#include <functional>

namespace tarvelo {

// What the libraries would otherwise read from the environment or the system inside their
// functions. Made once at start and passed down; tests build their own instead of touching the
// environment, also while workers run.
struct AppContext {
    // The per-user data folder "<base>/KelbrandSoftware/Tarvelo" (created by whoever writes).
    std::filesystem::path data_folder;
    ServiceAddresses services;
    // Where power is measured: the system folder tree and the nvidia-smi program (a bare name is
    // looked up on the search path).
    std::filesystem::path sysfs_root = "/sys";
    std::filesystem::path nvidia_smi = "nvidia-smi";
    // The time that reaches output (fetched_at and the like).
    std::function<std::chrono::system_clock::time_point()> clock = [] {
        return std::chrono::system_clock::now();
    };
};

inline constexpr const char* SYSFS_ROOT_ENV = "TARVELO_SYSFS_ROOT";
inline constexpr const char* NVIDIA_SMI_ENV = "TARVELO_NVIDIA_SMI";

// Reads LOCALAPPDATA (or the system's default), TARVELO_SERVICES, TARVELO_SYSFS_ROOT and
// TARVELO_NVIDIA_SMI once (the last two when set and not empty). Never throws: a bad
// services file fails each later address lookup with its message.
AppContext load_app_context();

}  // namespace tarvelo
