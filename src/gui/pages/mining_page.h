#pragma once

#include "gui/pages/miner_host.h"
#include "gui/pages/page_context.h"
#include "gui/pages/provisioning_row.h"
#include "gui/support/job.h"
#include "miners/miner_runner.h"

#include <QWidget>

#include <stop_token>
#include <string>

class QPlainTextEdit;

namespace tarvelo {
struct Settings;
}

namespace tarvelo::gui {

class MeasuredPowerLine;
class PowerSampling;

// The "Mining vorbereiten" page: the miner for the chosen coin, its release lookup and
// installation after a confirmation, the command preview, and a start only after the
// acknowledgement, a reachable local service and a second confirmation.
class MiningPage : public QWidget {
    Q_OBJECT
  public:
    MiningPage(PageContext page, MinerHost& miners, QWidget* parent = nullptr);

    // The endpoint, worker and threads for the settings file; the miner program in use is
    // remembered with the others.
    void store_settings(Settings& out);
    // Ends a running lookup or installation and drops every delivery; nothing arrives afterwards.
    void close_jobs();
    bool provisioning() const { return provisioning_->running(); }

  signals:
    void miner_exited();
    void miner_stop_finished();
    // A provisioning ended: installed, declined, cancelled, failed or refused.
    void miner_provisioning_finished();

  private:
    void configure_miner_for_coin();
    // The latest system's thread count fills an empty field.
    void adopt_system();
    void apply_endpoint_default();
    // The estimate from the form, and the measured power's running cost beside it.
    void update_hourly_cost();
    void choose_miner();
    void open_miner_project();
    MinerLaunch mining_command();
    void preview_mining_command();
    void start_mining();
    // Ends a running miner off the GUI thread; the page says so and stays responsive.
    void stop_mining();

    PageContext page_;
    MinerHost& miners_;
    std::string active_adapter_key_;
    TextVar miner_label_{QStringLiteral("Miner-EXE")};
    TextVar miner_path_;
    TextVar miner_info_{QStringLiteral("Minerprofil wird geladen …")};
    TextVar endpoint_label_{QStringLiteral("Ziel Server:Port")};
    TextVar endpoint_;
    TextVar wallet_;
    TextVar worker_;
    TextVar rpc_user_;
    TextVar password_;
    TextVar threads_;
    BoolVar consent_{false};
    TextVar hourly_cost_{QStringLiteral("Geschätzte Stromkosten: –")};
    QPlainTextEdit* log_ = nullptr;
    // What the machine draws while the miner runs, where it can be measured.
    PowerSampling* power_ = nullptr;
    MeasuredPowerLine* power_line_ = nullptr;
    ProvisioningRow* provisioning_ = nullptr;
    Jobs jobs_{this};
};

}  // namespace tarvelo::gui
