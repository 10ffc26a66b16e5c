// Safe unpacking of a tar.gz miner archive of about 100 MiB against `tar -xzf` of the same
// archive in the same run.
#include "miners/miner_provisioning.h"
#include "miners/release_archive.h"
#include "miners/safe_tar.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarvelo::test::ArchiveEntry;

constexpr int REPEATS = 3;
constexpr std::size_t MIB = 1 << 20;

// Bytes with six bits of entropy each: gzip shrinks them about as much as it shrinks the
// executables of a real miner release.
std::string binary_like(std::mt19937_64& random, std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t word = random();
        for (int k = 0; k < 8; ++k, word >>= 6) data[i + k] = static_cast<char>(word & 0x3F);
    }
    return data;
}

double best_seconds(const std::function<void()>& prepare, const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < REPEATS; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

}  // namespace

int main() {
    const fs::path tar = tarvelo::bench::find_program("tar");
    if (tar.empty()) {
        std::cerr << "tar not found\n";
        return 1;
    }
    tarvelo::test::TempFolder dir;
    const fs::path archive = dir.path() / "miner.tar.gz";
    {
        std::mt19937_64 random(7);
        std::vector<ArchiveEntry> entries{ArchiveEntry::folder("miner-1.0")};
        for (int i = 0; i < 17; ++i) {
            entries.push_back(ArchiveEntry::program("miner-1.0/bin/build-" + std::to_string(i),
                                                    binary_like(random, 8 * MIB)));
        }
        for (int i = 0; i < 200; ++i) {
            std::string text;
            for (int line = 0; line < 100; ++line)
                text += "Zeile " + std::to_string(line) + " der Datei " + std::to_string(i) + "\n";
            entries.emplace_back("miner-1.0/docs/datei-" + std::to_string(i) + ".txt", text);
        }
        tarvelo::test::write_tar(archive, tarvelo::TarCompression::Gzip, entries);
    }
    const fs::path target = dir.path() / "out";
    const auto fresh = [&] {
        fs::remove_all(target);
        fs::create_directories(target);
    };

    const double ours = best_seconds(fresh, [&] {
        tarvelo::safe_extract_tar(archive, tarvelo::TarCompression::Gzip, target,
                                  tarvelo::MAX_EXTRACTED_BYTES);
    });
    const double reference = best_seconds(fresh, [&] {
        const auto result =
            tarvelo::test::run_program(tar, {"-xzf", archive.string(), "-C", target.string()});
        if (result.exit_code != 0) std::cerr << "tar failed: " << result.err << '\n';
    });
    std::cout << "safe unpacking of a " << fs::file_size(archive) / double(MIB)
              << " MiB tar.gz (best of " << REPEATS << "): ours " << ours << " s, tar -xzf "
              << reference << " s, time ratio " << ours / reference << " (goal <= 1.5)\n";
    return 0;
}
