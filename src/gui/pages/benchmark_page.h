#pragma once

#include "gui/pages/miner_host.h"
#include "gui/pages/page_context.h"
#include "gui/support/job.h"

#include <QWidget>

#include <optional>

class QPlainTextEdit;

namespace tarvelo {
struct Settings;
}

namespace tarvelo::gui {

class MeasuredPowerLine;
class PowerSampling;

// The "Benchmark" page: a short synthetic load test and XMRig's real RandomX benchmark, whose
// measured hashrate the selection adopts for Monero.
class BenchmarkPage : public QWidget {
    Q_OBJECT
  public:
    BenchmarkPage(PageContext page, MinerHost& miners, QWidget* parent = nullptr);

    // The XMRig program and the thread limit, for the settings file; the program is remembered
    // for the miner page as well.
    void store_settings(Settings& out);
    // Cancels the load test and the power measurement; nothing arrives afterwards.
    void close_jobs();

  signals:
    void synthetic_benchmark_finished();
    void xmrig_benchmark_finished();

  private:
    void run_synthetic_benchmark();
    void choose_xmrig();
    void update_limit_note();
    void run_xmrig_benchmark();
    void adopt_measured_power(double watts);

    PageContext page_;
    MinerHost& miners_;
    TextVar synthetic_result_{QStringLiteral("Noch nicht ausgeführt.")};
    TextVar xmrig_;
    TextVar cpu_percent_{QStringLiteral("50")};
    TextVar limit_note_;
    TextVar xmrig_result_{QStringLiteral("Noch nicht ausgeführt.")};
    QPlainTextEdit* output_ = nullptr;
    // The power drawn while a test runs, averaged over the run; its efficiency uses the rate.
    PowerSampling* power_ = nullptr;
    MeasuredPowerLine* power_line_ = nullptr;
    std::optional<double> measured_rate_;
    Jobs jobs_{this};
};

}  // namespace tarvelo::gui
