#include "support/fake_power_tree.h"

#include <chrono>
#include <fstream>

namespace tarvelo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void replace_file(const fs::path& file, std::string_view text) {
    const fs::path temporary = file.string() + ".neu";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::rename(temporary, file);
}

FakePowerTree::~FakePowerTree() { stop_counters(); }

fs::path FakePowerTree::root() const { return temp_.path() / "sys"; }

fs::path FakePowerTree::zone(int n) const {
    return root() / "class" / "powercap" / ("intel-rapl:" + std::to_string(n));
}

fs::path FakePowerTree::energy_file(int n) const { return zone(n) / "energy_uj"; }

fs::path FakePowerTree::hwmon_file(const std::string& card, const std::string& file) const {
    return root() / "class" / "drm" / card / "device" / "hwmon" / "hwmon3" / file;
}

fs::path FakePowerTree::missing_program() const { return temp_.path() / "kein-nvidia-smi"; }

void FakePowerTree::write(const fs::path& relative, std::string_view text) {
    temp_.write(relative, text);
}

void FakePowerTree::add_zone(int n, const std::string& name, std::uint64_t max_range,
                             std::uint64_t energy) {
    temp_.write(zone(n) / "name", name + "\n");
    temp_.write(zone(n) / "max_energy_range_uj", std::to_string(max_range) + "\n");
    temp_.write(energy_file(n), std::to_string(energy) + "\n");
}

void FakePowerTree::set_energy(int n, std::string_view text) { replace_file(energy_file(n), text); }

void FakePowerTree::add_card(const std::string& card, std::string_view vendor,
                             const std::vector<std::pair<std::string, std::string>>& hwmon_files,
                             std::string_view product) {
    const fs::path device = root() / "class" / "drm" / card / "device";
    temp_.write(device / "vendor", std::string(vendor) + "\n");
    if (!product.empty()) temp_.write(device / "product_name", std::string(product) + "\n");
    fs::create_directories(device / "hwmon" / "hwmon3");
    for (const auto& [file, text] : hwmon_files) temp_.write(hwmon_file(card, file), text);
}

void FakePowerTree::run_counter(int n, double watts, std::uint64_t max_range, std::uint64_t start) {
    counters_.push_back({n, watts, max_range, start});
}

void FakePowerTree::start_counters() {
    writer_ = std::jthread([this](std::stop_token stop) {
        const auto begin = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
            for (const Counter& c : counters_) {
                const auto used = static_cast<std::uint64_t>(c.watts * 1e6 * elapsed.count());
                set_energy(c.zone, std::to_string((c.start + used) % c.max_range) + "\n");
            }
            std::this_thread::sleep_for(2ms);
        }
    });
}

void FakePowerTree::stop_counters() {
    if (writer_.joinable()) {
        writer_.request_stop();
        writer_.join();
    }
}

fs::path FakePowerTree::write_nvidia_smi(std::string_view body) {
    const fs::path program = temp_.write(
        "bin/nvidia-smi",
        "#!/bin/sh\n"
        "[ \"$1 $2\" = '--query-gpu=index,name,power.draw --format=csv,noheader,nounits' ] "
        "|| exit 64\n" +
            std::string(body));
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

}  // namespace tarvelo::test
