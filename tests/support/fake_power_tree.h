#pragma once

#include "support/temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarvelo::test {

// A fake system folder tree ("<temp>/sys") with powercap zones and DRM cards, and a fake
// nvidia-smi beside it. Counters can run in real time on a writer thread of their own.
class FakePowerTree {
  public:
    FakePowerTree() = default;
    ~FakePowerTree();
    FakePowerTree(const FakePowerTree&) = delete;
    FakePowerTree& operator=(const FakePowerTree&) = delete;

    std::filesystem::path root() const;
    std::filesystem::path zone(int n) const;
    std::filesystem::path energy_file(int n) const;
    std::filesystem::path hwmon_file(const std::string& card, const std::string& file) const;
    // Where no program lies: nvidia-smi "missing".
    std::filesystem::path missing_program() const;

    void write(const std::filesystem::path& relative, std::string_view text);
    void add_zone(int n, const std::string& name, std::uint64_t max_range,
                  std::uint64_t energy = 0);
    void set_energy(int n, std::string_view text);
    // A DRM card with a hwmon folder holding `hwmon_files` (name, content).
    void add_card(const std::string& card, std::string_view vendor,
                  const std::vector<std::pair<std::string, std::string>>& hwmon_files,
                  std::string_view product = "");

    // Lets the counter of zone `n` run at `watts` from `start`, wrapping at `max_range` as the
    // hardware does; start_counters() starts all of them.
    void run_counter(int n, double watts, std::uint64_t max_range, std::uint64_t start = 0);
    void start_counters();
    void stop_counters();

    // A fake nvidia-smi that checks its arguments (status 64 otherwise), then runs `body` (sh).
    std::filesystem::path write_nvidia_smi(std::string_view body);

  private:
    struct Counter {
        int zone;
        double watts;
        std::uint64_t max_range;
        std::uint64_t start;
    };
    TempFolder temp_;
    std::vector<Counter> counters_;
    std::jthread writer_;
};

// Replaces a file in one step, so a reader never sees it half-written.
void replace_file(const std::filesystem::path& file, std::string_view text);

}  // namespace tarvelo::test
