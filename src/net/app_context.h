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
    // The time that reaches output (fetched_at and the like).
    std::function<std::chrono::system_clock::time_point()> clock = [] {
        return std::chrono::system_clock::now();
    };
};

// Reads LOCALAPPDATA (or the system's default) and TARVELO_SERVICES once. Never throws: a bad
// services file fails each later address lookup with its message.
AppContext load_app_context();

}  // namespace tarvelo
