#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo {

struct CoinCatalogEntry;

namespace platform {
class ChildProcess;
}

// Runs the one external program the user started (a miner or XMRig's benchmark) as a child
// process without a console window. At most one child runs at a time.
//
// Both callbacks run on the output thread "miner-output": the line callback once per output
// line (decoded as UTF-8 with U+FFFD for invalid bytes, trailing white space removed), then the
// exit callback once with the exit code. A child ended by stop() reports exit code 1. A callback
// that throws gets no further calls; the output is still drained and the exit still reported.
//
// Each start has its own generation, passed to both callbacks, so that a receiver can tell the
// late output of an earlier run from the current one (compare with generation()).
//
// Destroying the runner stops its child and everything the child started; the program's end,
// even a crash, never leaves the child running.
class MinerRunner {
  public:
    using Generation = std::uint64_t;
    using LineCallback = std::function<void(Generation, const std::string&)>;
    using ExitCallback = std::function<void(Generation, int)>;

    MinerRunner();
    ~MinerRunner();
    MinerRunner(const MinerRunner&) = delete;
    MinerRunner& operator=(const MinerRunner&) = delete;

    // True while the child started last has not exited.
    bool running() const;

    // Starts the argument vector (first element the executable) and returns the new run's
    // generation. Throws Error "Ein Miner läuft bereits." while a child runs, and the system's
    // error when the program cannot be started; in both cases the runner keeps its previous
    // state, its generation included.
    Generation start(const std::vector<std::string>& args, LineCallback on_line,
                     ExitCallback on_exit);

    // The generation of the last successful start; 0 before the first. Generations only grow.
    Generation generation() const;

    // Asks the child to end, kills it after `timeout`, and returns once it has ended; throws
    // Error when it survives even the kill for 2 seconds. Returns at once without a running
    // child. The output thread delivers any remaining lines and the exit code afterwards.
    void stop(std::chrono::duration<double> timeout = std::chrono::seconds(5));

  private:
    mutable std::mutex lock_;
    std::shared_ptr<platform::ChildProcess> process_;
    Generation generation_ = 0;
};

// Whether something on the endpoint's host accepts TCP connections on its port. "localhost"
// is probed on 127.0.0.1; an endpoint that does not parse gives false.
bool local_daemon_reachable(const std::string& endpoint,
                            std::chrono::duration<double> timeout = std::chrono::seconds(1));

// The hashrate in H/s reported in miner output (lines joined by line feeds), or nothing. A
// "benchmark finished" or "speed" report wins over XMRig's "10s/60s/15m" value; among reports
// of the same kind the last one wins.
std::optional<double> extract_hashrate(const std::string& text);

// validate_miner_path for the adapter "xmrig".
std::filesystem::path validate_xmrig_path(const std::string& executable);

// build_miner_command for the coin xmr, without password and RPC user.
std::vector<std::string> build_xmrig_command(const std::string& executable,
                                             const std::string& endpoint, const std::string& wallet,
                                             const std::string& worker, int threads,
                                             const std::vector<CoinCatalogEntry>& catalog);

}  // namespace tarvelo
