/*
 * Holds a shared MinerRunner and the stored path for each adapter key. stop_then stops the runner
 * on a worker and reports back through the given callback; stopping_ stays true in the meantime.
 * set_path emits path_changed only for a real change.
 */
#include "gui/pages/miner_host.h"

namespace tarvelo::gui {

MinerHost::MinerHost(const std::filesystem::path& settings_folder, TextMap paths, QObject* parent)
    : QObject(parent),
      runner_(std::make_shared<MinerRunner>(settings_folder)),
      paths_(std::move(paths)) {}

void MinerHost::stop_then(std::function<void(std::exception_ptr)> then) {
    stopping_ = true;
    // The flag is cleared before the callback runs, so the callback already sees the host as not
    // stopping.
    auto finished = [this, then = std::move(then)](std::exception_ptr error) {
        stopping_ = false;
        then(std::move(error));
    };
    jobs_.run(
        [runner = runner_](std::stop_token) {
            runner->stop();
            return true;
        },
        [finished](bool) { finished(nullptr); },
        [finished](const std::exception_ptr& error) { finished(error); });
}

std::string MinerHost::path(const std::string& adapter_key) const {
    const std::string* found = text_map_find(paths_, adapter_key);
    return found != nullptr ? *found : std::string();
}

void MinerHost::set_path(const std::string& adapter_key, const std::string& path) {
    // Setting the same path again emits no signal.
    if (this->path(adapter_key) == path) return;
    text_map_set(paths_, adapter_key, path);
    emit path_changed(QString::fromStdString(adapter_key), QString::fromStdString(path));
}

}  // namespace tarvelo::gui
