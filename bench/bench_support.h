#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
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

// Bytes with six bits of entropy each: deflate and gzip shrink them about as much as they shrink
// the executables of a real miner release.
inline std::string binary_like(std::mt19937_64& random, std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t word = random();
        for (int k = 0; k < 8; ++k, word >>= 6) data[i + k] = static_cast<char>(word & 0x3F);
    }
    return data;
}

inline constexpr int BEST_OF = 3;

// The best of `repeats` timed runs, each after its own untimed preparation.
inline double best_seconds(const std::function<void()>& prepare, const std::function<void()>& run,
                           int repeats = BEST_OF) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

}  // namespace tarvelo::bench
