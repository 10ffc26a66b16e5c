#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tarvelo {

// What a long call is doing; the German texts for it are made where they are shown.
enum class ProgressPhase {
    Connecting,   // asking a service, nothing counted yet
    Downloading,  // done/total in bytes
    Verifying,    // checksum of the download
    Extracting,   // done/total in archive entries
    Installing,   // moving the finished folder into place
    Measuring,    // done/total in milliseconds of a load test
};

struct Progress {
    ProgressPhase phase = ProgressPhase::Connecting;
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;  // unknown when the source announced none
};

using ProgressCallback = std::function<void(const Progress&)>;

// Passes progress on at most every 1 % of the total or every 100 ms, and always on a change of
// phase and at completion, so a caller's callback never floods its receiver.
class ProgressThrottle {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ProgressThrottle(ProgressCallback callback,
                              Clock now = &std::chrono::steady_clock::now)
        : callback_(std::move(callback)), now_(std::move(now)) {}

    void report(const Progress& progress) {
        if (!callback_) return;
        const auto now = now_();
        const bool phase_changed = !last_ || last_->phase != progress.phase;
        const bool complete = progress.total && progress.done >= *progress.total &&
                              (!last_ || last_->done != progress.done);
        const bool step =
            progress.total && *progress.total > 0 && last_ &&
            (progress.done - std::min(progress.done, last_->done)) * 100 >= *progress.total;
        if (phase_changed || complete || step ||
            now - last_time_ >= std::chrono::milliseconds(100)) {
            last_ = progress;
            last_time_ = now;
            callback_(progress);
        }
    }

  private:
    ProgressCallback callback_;
    Clock now_;
    std::optional<Progress> last_;
    std::chrono::steady_clock::time_point last_time_{};
};

}  // namespace tarvelo
