// The load test should run at the speed of the CPU's best SHA-256 code: its rate is compared
// with `openssl speed -bytes 1024 -seconds N sha256` (one process, one core) in the same run.
// Goal: at least 0.95 times the OpenSSL rate.
//
// openssl speed divides by the CPU time the process used, the load test by wall-clock time. On
// a busy machine the two differ, so the main ratio puts the load test on CPU time as well; the
// wall-clock ratio against `openssl speed -elapsed` is printed beside it.
#include "platform/command_capture.h"
#include "system/system_probe.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

// SHA-256 calls per second on 1024-byte blocks from openssl speed's result line
// "sha256   1340988.89k" (thousands of bytes per second).
double openssl_calls_per_second(int seconds, bool elapsed) {
    std::vector<std::string> argv{"openssl", "speed"};
    if (elapsed) argv.push_back("-elapsed");
    for (const char* arg : {"-bytes", "1024", "-seconds"}) argv.push_back(arg);
    argv.push_back(std::to_string(seconds));
    argv.push_back("sha256");
    const auto result =
        tarvelo::platform::run_captured(argv, std::chrono::seconds(seconds * 4 + 30));
    if (result.exit_code != 0) return 0.0;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, value;
        if (!(fields >> name >> value) || name != "sha256" || value.empty() || value.back() != 'k')
            continue;
        double kilobytes = 0;
        const char* last = value.data() + value.size() - 1;
        const auto [end, ec] = std::from_chars(value.data(), last, kilobytes);
        if (ec == std::errc() && end == last) return kilobytes * 1000.0 / 1024.0;
    }
    return 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (seconds < 1) {
        std::fprintf(stderr, "usage: bench_system_sha256 [seconds]\n");
        return 2;
    }
    const std::clock_t cpu_start = std::clock();
    const auto wall_start = std::chrono::steady_clock::now();
    const double ours_wall = tarvelo::synthetic_cpu_benchmark(seconds);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double ours_cpu = cpu > 0 ? ours_wall * wall / cpu : 0.0;

    const double reference_cpu = openssl_calls_per_second(seconds, false);
    const double reference_wall = openssl_calls_per_second(seconds, true);
    if (reference_cpu <= 0 || reference_wall <= 0) {
        std::printf("openssl speed: no result (is the openssl program installed?)\n");
        return 1;
    }
    const double ratio = ours_cpu / reference_cpu;
    std::printf("load test:     %10.0f calls/s wall clock, %10.0f calls/s CPU time\n", ours_wall,
                ours_cpu);
    std::printf("openssl speed: %10.0f calls/s wall clock, %10.0f calls/s CPU time\n",
                reference_wall, reference_cpu);
    std::printf("ratio (CPU time): %.3f, goal >= 0.95: %s\n", ratio,
                ratio >= 0.95 ? "met" : "missed");
    std::printf("ratio (wall clock): %.3f\n", ours_wall / reference_wall);
    return 0;
}
