#pragma once

#include <QObject>
#include <QString>

#include "gui/support/job.h"
#include "system/power_measurement.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvelo::gui {

// Measures the power sources while a run lasts (a benchmark, a miner). The readings happen on a
// worker of its own, never on the GUI thread, since nvidia-smi may take its 2 s; the figures
// arrive on the owner's thread. Belongs to one page; destroying it or close() cancels the
// worker and waits for it, and nothing arrives after that.
class PowerSampling : public QObject {
    Q_OBJECT

  public:
    explicit PowerSampling(PowerEnvironment environment,
                           std::chrono::milliseconds interval = std::chrono::seconds(1),
                           QObject* parent = nullptr);
    ~PowerSampling() override;
    PowerSampling(const PowerSampling&) = delete;
    PowerSampling& operator=(const PowerSampling&) = delete;

    // Begins a new measurement: the sources are looked for, `measured` tells which can be read,
    // then it brings the figures after every reading. A measurement still running is dropped
    // first and delivers nothing more. Does nothing after close().
    void start();
    // Ends the measurement with one last reading; `finished` brings its averages once.
    void stop();
    // Drops the measurement without averages.
    void cancel();
    // For good, before the owner goes: cancels and waits for the worker.
    void close();

    // From start() until `finished` or `failed` arrives or the measurement is dropped.
    bool running() const { return running_; }

  signals:
    void measured(const tarvelo::PowerMeasurement& measurement);
    void finished(const tarvelo::PowerMeasurement& measurement);
    // The German message of a measurement that broke off.
    void failed(const QString& message);

  private:
    struct Run;

    PowerEnvironment environment_;
    std::chrono::milliseconds interval_;
    Jobs jobs_{this};
    std::shared_ptr<Run> run_;
    std::stop_source cancel_{std::nostopstate};
    // Deliveries of a dropped measurement carry an older serial and are ignored.
    std::uint64_t serial_ = 0;
    bool running_ = false;
};

// One line per power source of this machine: "{name}: messbar" or "{name}: {reason}". Blocking
// (nvidia-smi may take its 2 s), so for a worker; CancelledError on a stop request.
std::vector<std::string> read_power_source_lines(const PowerEnvironment& environment,
                                                 std::stop_token stop = {});

// Runs read_power_source_lines as a job of `jobs`; `done` gets the lines, `failed` the German
// message, both on the owner's thread. A cancelled look-up tells neither. Returns the job's stop
// source.
std::stop_source look_up_power_sources(Jobs& jobs, PowerEnvironment environment,
                                       std::function<void(std::vector<std::string>)> done,
                                       std::function<void(const QString&)> failed);

}  // namespace tarvelo::gui
