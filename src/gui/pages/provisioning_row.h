#pragma once

#include "gui/pages/miner_host.h"
#include "gui/pages/page_context.h"
#include "gui/support/job.h"

#include <QWidget>

#include <stop_token>
#include <string>

class QProgressBar;

namespace tarvelo {
struct ReleaseInfo;
}

namespace tarvelo::gui {

// Provides the chosen coin's miner: release lookup, a download question naming the package, its
// size and the fees, then the checked installation with progress and a cancel button. Never starts
// a miner. The row itself shows only while a release is being installed.
class ProvisioningRow : public QWidget {
    Q_OBJECT
  public:
    ProvisioningRow(PageContext page, MinerHost& miners, QWidget* parent = nullptr);

    void prepare();
    // Ends a running lookup or installation; nothing half installed remains.
    void cancel();
    bool running() const { return running_; }
    // Cancels and drops every delivery; nothing arrives afterwards.
    void close_jobs();

  signals:
    // The log line of a finished installation.
    void installed(const QString& line);
    // A provisioning ended: installed, declined, cancelled, failed or refused.
    void finished();

  private:
    void confirm_download(const std::string& adapter_key, const ReleaseInfo& release);
    void end(const QString& status);

    PageContext page_;
    MinerHost& miners_;
    TextVar text_;
    QProgressBar* bar_ = nullptr;
    bool running_ = false;
    std::stop_source stop_;
    Jobs jobs_{this};
};

}  // namespace tarvelo::gui
