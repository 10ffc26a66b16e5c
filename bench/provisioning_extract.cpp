// Safe unpacking of a miner archive of about 100 MiB against `unzip -q` of the same archive in
// the same run.
#include "miners/miner_provisioning.h"
#include "miners/safe_zip.h"
#include "miners/zip_builder.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MIB = 1 << 20;

}  // namespace

int main() {
    const fs::path unzip = tarvelo::bench::find_program("unzip");
    if (unzip.empty()) {
        std::cerr << "unzip not found\n";
        return 1;
    }
    tarvelo::test::TempFolder dir;
    const fs::path archive = dir.path() / "miner.zip";
    {
        std::mt19937_64 random(7);
        std::vector<tarvelo::test::ZipEntry> entries;
        entries.push_back(tarvelo::test::ZipEntry::folder("miner-1.0/"));
        for (int i = 0; i < 17; ++i) {
            entries.emplace_back("miner-1.0/bin/build-" + std::to_string(i) + ".exe",
                                 tarvelo::bench::binary_like(random, 8 * MIB));
        }
        for (int i = 0; i < 200; ++i) {
            std::string text;
            for (int line = 0; line < 100; ++line)
                text += "Zeile " + std::to_string(line) + " der Datei " + std::to_string(i) + "\n";
            entries.emplace_back("miner-1.0/docs/datei-" + std::to_string(i) + ".txt", text);
        }
        tarvelo::test::write_zip(archive, entries);
    }
    const fs::path target = dir.path() / "out";
    const auto fresh = [&] {
        fs::remove_all(target);
        fs::create_directories(target);
    };

    const double ours = tarvelo::bench::best_seconds(
        fresh, [&] { tarvelo::safe_extract_zip(archive, target, tarvelo::MAX_EXTRACTED_BYTES); });
    const double reference = tarvelo::bench::best_seconds(fresh, [&] {
        const auto result = tarvelo::test::run_program(
            unzip, {"-q", "-o", archive.string(), "-d", target.string()});
        if (result.exit_code != 0) std::cerr << "unzip failed: " << result.err << '\n';
    });
    std::cout << "safe unpacking of a " << fs::file_size(archive) / double(MIB)
              << " MiB archive (best of " << tarvelo::bench::BEST_OF << "): ours " << ours
              << " s, unzip -q " << reference << " s, time ratio " << ours / reference
              << " (goal <= 1.5)\n";
    return 0;
}
