#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace tarvelo::bench {

// The reference program's path as the shell would find it; empty when it is not installed.
inline std::filesystem::path find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

}  // namespace tarvelo::bench
