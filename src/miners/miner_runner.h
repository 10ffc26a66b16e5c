#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "miners/miner_launch.h"

namespace tarvelo {

struct CoinCatalogEntry;

namespace platform {
class ChildProcess;
}

// Runs the one external program the user started (a miner or XMRig's benchmark) as a child
// process without a console window. At most one run at a time. A run lasts until the program and
// everything it started are gone (its output pipe has closed), not just until the program
// itself exits.
//
// Both callbacks run on the runner's own output thread "miner-output": the line callback once
// per output line (decoded as UTF-8 with U+FFFD for invalid bytes, trailing white space removed,
// the launch's secrets masked with redact_secrets), then the exit callback once with the exit
// code. A run ended by stop() reports exit code 1. A callback that throws gets no further calls;
// the output is still drained and the exit still reported. stop() and the destructor join the
// output thread, so no callback runs after either has returned. A callback may call stop(), which
// then only asks the run to end; it must not call start().
//
// Each start has its own generation, passed to both callbacks, so that a receiver can tell the
// late output of an earlier run from the current one (compare with generation()).
//
// Destroying the runner stops its run; the program's end, even a crash, never leaves a miner
// running.
class MinerRunner {
  public:
    using Generation = std::uint64_t;
    using LineCallback = std::function<void(Generation, const std::string&)>;
    using ExitCallback = std::function<void(Generation, int)>;

    // `settings_folder` holds the private settings files of runs whose miner reads one (see
    // miner_settings_folder); without it such launches are refused.
    explicit MinerRunner(std::filesystem::path settings_folder = {});
    ~MinerRunner();
    MinerRunner(const MinerRunner&) = delete;
    MinerRunner& operator=(const MinerRunner&) = delete;

    // True from a start until the run is over: the program and everything it started are gone.
    bool running() const;

    // Starts the launch and returns the new run's generation. A launch with a settings file gets
    // it written into the settings folder (made private first; files that a crashed run left
    // there are removed) and removed again when the run is over. Throws Error "Ein Miner läuft
    // bereits." while a run lasts, and the system's error when the program cannot be started; in
    // both cases the runner keeps its previous state, its generation included.
    Generation start(const MinerLaunch& launch, LineCallback on_line, ExitCallback on_exit);

    // The generation of the last successful start; 0 before the first. Generations only grow.
    Generation generation() const;

    // Asks the run's whole process group to end, kills it after `timeout`, and returns once the
    // run is over and its last line and exit code have been delivered; throws Error when the run
    // survives even the kill for 2 seconds. Returns at once without a run.
    void stop(std::chrono::duration<double> timeout = std::chrono::seconds(5));

  private:
    struct Run;
    static void pump(const std::shared_ptr<Run>& run, Generation generation,
                     const LineCallback& on_line, const ExitCallback& on_exit);
    void stop_locked(std::chrono::duration<double> timeout);
    void join_output();

    const std::filesystem::path settings_folder_;
    std::mutex control_;  // serialises start, stop and destruction; never taken by callbacks
    mutable std::mutex lock_;
    std::shared_ptr<Run> run_;
    std::thread output_;
    std::thread::id output_id_;
    Generation generation_ = 0;
};

// The folder for miner settings files in the data folder: "miner-settings".
std::filesystem::path miner_settings_folder(const std::filesystem::path& data_folder);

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
