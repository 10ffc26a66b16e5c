// Downloading a miner archive from a loopback server, hashing and writing it, against `curl -o`
// of the same file from the same server in the same run; each download runs in its own process so
// its peak memory can be reported.
#include "miners/provisioning_steps.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

#include "bench_support.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int REPEATS = 7;
constexpr std::uint64_t MIB = 1 << 20;

// Peak resident memory of this process in KiB (Linux).
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// CPU seconds (user and system) of all children waited for so far (Linux).
double children_cpu_seconds() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Fields after the command name start at 3 (state); cutime and cstime are 16 and 17.
    for (int index = 3; index <= 17 && fields >> field; ++index)
        if (index >= 16) ticks += std::stod(field);
    return ticks / 100.0;  // /proc reports in USER_HZ, which Linux fixes at 100
}

void write_random_file(const fs::path& path, std::uint64_t size) {
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(MIB / 8);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += MIB) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(MIB, size - written)));
    }
}

// Child mode: one download through the product's code; prints seconds and peak memory.
int fetch(const std::string& url, std::uint64_t size, const fs::path& out) {
    tarvelo::ReleaseInfo release;
    release.adapter_key = "xmrig";
    release.asset_url = url;
    release.asset_size = size;
    const auto start = std::chrono::steady_clock::now();
    tarvelo::ProgressThrottle progress({});
    const std::string digest = tarvelo::download_archive(release, out, 30.0, progress);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::cout << elapsed.count() << ' ' << peak_rss_kib() << ' ' << digest << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--fetch")
        return fetch(argv[2], std::stoull(argv[3]), argv[4]);

    const fs::path curl = tarvelo::bench::find_program("curl");
    if (curl.empty()) {
        std::cerr << "curl not found\n";
        return 1;
    }
    tarvelo::test::TempFolder dir;
    const fs::path self = fs::canonical("/proc/self/exe");

    httplib::Server server;
    server.Get("/(.*)", [&](const httplib::Request& request, httplib::Response& response) {
        const fs::path file = dir.path() / "served" / request.matches[1].str();
        if (!fs::is_regular_file(file)) {
            response.status = 404;
            return;
        }
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        response.set_content_provider(
            fs::file_size(file), "application/octet-stream",
            [in, buffer = std::make_shared<std::vector<char>>(MIB)](
                std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                in->seekg(static_cast<std::streamoff>(offset));
                in->read(buffer->data(),
                         static_cast<std::streamsize>(std::min<std::size_t>(length, MIB)));
                sink.write(buffer->data(), static_cast<std::size_t>(in->gcount()));
                return true;
            });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    fs::create_directories(dir.path() / "served");
    std::cout << "download of a miner archive from loopback (best of " << REPEATS << ")\n";
    int status = 0;
    for (const std::uint64_t size : {15 * MIB, 150 * MIB}) {
        const std::string name = std::to_string(size / MIB) + "mib.zip";
        write_random_file(dir.path() / "served" / name, size);
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/" + name;
        const fs::path target = dir.path() / ("got-" + name);

        double curl_best = 1e300, ours_best = 1e300, curl_cpu = 0, ours_cpu = 0;
        long peak = 0;
        for (int i = 0; i < REPEATS; ++i) {
            fs::remove(target);
            // Both sides report their own transfer time, so process start-up counts for neither.
            double cpu_before = children_cpu_seconds();
            const auto by_curl = tarvelo::test::run_program(
                curl, {"-s", "-o", target.string(), "-w", "%{time_total}", url});
            curl_cpu += children_cpu_seconds() - cpu_before;
            curl_best = std::min(curl_best, std::stod(by_curl.out));
            fs::remove(target);
            cpu_before = children_cpu_seconds();
            const auto child = tarvelo::test::run_program(
                self, {"--fetch", url, std::to_string(size), target.string()});
            ours_cpu += children_cpu_seconds() - cpu_before;
            std::istringstream fields(child.out);
            double seconds = 0;
            long rss = 0;
            if (!(fields >> seconds >> rss) || child.exit_code != 0) {
                std::cerr << "download failed: " << child.out << child.err << '\n';
                status = 1;
                break;
            }
            ours_best = std::min(ours_best, seconds);
            peak = std::max(peak, rss);
        }
        const double mib = static_cast<double>(size) / MIB;
        std::cout << "  " << mib << " MiB: curl -o " << mib / curl_best << " MiB/s, ours "
                  << mib / ours_best << " MiB/s, throughput ratio " << curl_best / ours_best
                  << " (goal >= 0.8), max RSS " << peak / 1024.0 << " MiB; CPU per run: curl "
                  << curl_cpu / REPEATS << " s, ours " << ours_cpu / REPEATS << " s\n";
    }
    server.stop();
    serving.join();
    return status;
}
