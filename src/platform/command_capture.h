#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvelo::platform {

// Outcome of a short helper program (hardware queries, tool probes).
struct CapturedCommand {
    int exit_code = -1;  // -1 when the program was killed at the time limit or on a stop
    bool timed_out = false;
    bool cancelled = false;  // ended early because `stop` was requested
    bool truncated = false;  // a stream passed the output limit; its excess was dropped
    std::string out;         // raw bytes of standard output
    std::string err;         // raw bytes of standard error
};

// Runs `argv` (argv[0] looked up on the search path) without a console window, standard input
// closed, and waits at most `limit`; a program still running then, or when `stop` is requested,
// is killed. Each stream keeps at most `output_limit` bytes; the rest is read and dropped, so a
// chatty program neither blocks nor fills the memory. Throws std::system_error when the program
// cannot be started at all.
CapturedCommand run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                             std::stop_token stop = {},
                             std::size_t output_limit = std::numeric_limits<std::size_t>::max());

}  // namespace tarvelo::platform
