#pragma once

#include "gui/support/job.h"
#include "miners/miner_runner.h"
#include "state/settings_store.h"

#include <QObject>
#include <QString>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tarvelo::gui {

// The one miner process of the window, shared by the benchmark and the mining page, and the
// miner programs chosen or installed per adapter. Stopping runs off the GUI thread.
class MinerHost : public QObject {
    Q_OBJECT
  public:
    MinerHost(const std::filesystem::path& settings_folder, TextMap paths,
              QObject* parent = nullptr);

    MinerRunner& runner() { return *runner_; }
    bool running() const { return runner_->running(); }
    // Set while a worker stops the miner.
    bool stopping() const { return stopping_; }
    // Stops the miner off the GUI thread and then runs `then` (with the error, if any) here.
    void stop_then(std::function<void(std::exception_ptr)> then);
    // Cancels the stop worker's delivery; the runner itself stops in its destructor.
    void close_jobs() { jobs_.close(); }

    const TextMap& paths() const { return paths_; }
    // The remembered program of `adapter_key`; empty when there is none.
    std::string path(const std::string& adapter_key) const;
    void set_path(const std::string& adapter_key, const std::string& path);

  signals:
    void path_changed(const QString& adapter_key, const QString& path);

  private:
    // Shared with the worker that stops it, so a stop still running when the window goes never
    // outlives its runner.
    std::shared_ptr<MinerRunner> runner_;
    TextMap paths_;
    bool stopping_ = false;
    Jobs jobs_{this};
};

}  // namespace tarvelo::gui
