#include "gui/support/power_sampling.h"

#include "gui/support/qt_text.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace tarvelo::gui {

using Clock = std::chrono::steady_clock;

// What the GUI thread tells a running worker besides cancelling it.
struct PowerSampling::Run {
    std::mutex mutex;
    std::condition_variable_any wake;
    bool finish = false;

    bool finishing() {
        std::lock_guard lock(mutex);
        return finish;
    }
};

PowerSampling::PowerSampling(PowerEnvironment environment, std::chrono::milliseconds interval,
                             QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      interval_(interval.count() > 0 ? interval : std::chrono::seconds(1)) {}

PowerSampling::~PowerSampling() { close(); }

void PowerSampling::start() {
    cancel();
    if (jobs_.closed()) return;
    const std::uint64_t serial = ++serial_;
    auto run = std::make_shared<Run>();
    run_ = run;
    running_ = true;
    // Every delivery checks on the GUI thread that its measurement is still the current one.
    auto progress = [guard = jobs_.guard(), this, serial](PowerMeasurement m) {
        guard->post([this, serial, m = std::move(m)] {
            if (serial == serial_) emit measured(m);
        });
    };
    auto work = [environment = environment_, interval = interval_, run,
                 progress](std::stop_token cancel) {
        PowerMeter meter(environment, PowerSources::all, cancel);
        progress(meter.measurement());
        for (auto next = Clock::now() + interval;;) {
            {
                std::unique_lock lock(run->mutex);
                run->wake.wait_until(lock, cancel, next, [&run] { return run->finish; });
            }
            if (cancel.stop_requested()) throw CancelledError();
            PowerMeasurement latest = meter.sample(cancel);
            if (run->finishing()) return latest;
            progress(std::move(latest));
            // A slow nvidia-smi delays the next reading rather than causing a burst of them.
            next = std::max(next + interval, Clock::now());
        }
    };
    cancel_ = jobs_.run(
        std::move(work),
        [this, serial](PowerMeasurement result) {
            if (serial != serial_) return;
            running_ = false;
            emit finished(result);
        },
        [this, serial](const std::exception_ptr& error) {
            if (serial != serial_) return;
            running_ = false;
            if (!is_cancelled(error)) emit failed(qstring(error_text(error)));
        });
}

void PowerSampling::stop() {
    if (!running_ || !run_) return;
    {
        std::lock_guard lock(run_->mutex);
        run_->finish = true;
    }
    run_->wake.notify_all();
}

void PowerSampling::cancel() {
    ++serial_;
    cancel_.request_stop();
    run_.reset();
    running_ = false;
}

void PowerSampling::close() {
    cancel();
    jobs_.close();
}

std::vector<std::string> read_power_source_lines(const PowerEnvironment& environment,
                                                 std::stop_token stop) {
    const PowerMeter meter(environment, PowerSources::all, stop);
    return power_source_lines(meter.measurement());
}

std::stop_source look_up_power_sources(Jobs& jobs, PowerEnvironment environment,
                                       std::function<void(std::vector<std::string>)> done,
                                       std::function<void(const QString&)> failed) {
    return jobs.run(
        [environment = std::move(environment)](std::stop_token stop) {
            return read_power_source_lines(environment, stop);
        },
        std::move(done),
        [failed = std::move(failed)](const std::exception_ptr& error) {
            if (!is_cancelled(error)) failed(qstring(error_text(error)));
        });
}

}  // namespace tarvelo::gui
