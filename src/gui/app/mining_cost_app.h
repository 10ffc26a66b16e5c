#pragma once

#include "common/app_paths.h"
#include "core/mining_core.h"
#include "gui/support/job.h"
#include "gui/support/seams.h"
#include "gui/support/selection.h"
#include "gui/support/window_vars.h"
#include "miners/miner_runner.h"
#include "net/app_context.h"
#include "reports/calculation_report.h"
#include "state/settings_store.h"
#include "system/system_probe.h"

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace tarvelo {
struct CoinProfile;
struct ReleaseInfo;
}  // namespace tarvelo

namespace tarvelo::gui {

class InfoWindows;
class OddsChart;
class ComparisonPage;
class GpuPage;

inline constexpr const char* CUSTOM_COIN = "Benutzerdefiniert";

// The slow library calls of the window, each in one place; the probe can be replaced where the
// hardware cannot be chosen (tests).
// The window's frame around its content, as a desktop draws it: title bar and borders.
inline constexpr QMargins window_frame_margins{8, 30, 8, 8};

// Where the window opens: the wanted content size where it fits in the screen's work area less
// the frame, else as much of it as fits, never below the minimum.
QRect initial_window_frame(QSize wanted, QSize minimum, QRect available, QMargins frame);

struct LibraryCalls {
    std::function<SystemInfo(std::stop_token)> probe_system;
    std::function<NetworkSnapshot(const std::string& coin_key, std::stop_token)> fetch_snapshot;
    static LibraryCalls standard(const AppContext& context);
};

// The window's controller: owns the main window, the window variables shared by every page, the
// settings loaded at start and the one miner runner. Lives on the GUI thread.
class MiningCostApp : public QObject {
    Q_OBJECT
  public:
    // Without `calls`, the standard library calls on `context`. The help and privacy texts are
    // read from `resource_folder`.
    MiningCostApp(std::string installation_id, AppContext context, std::shared_ptr<Seams> seams,
                  std::optional<LibraryCalls> calls = std::nullopt,
                  std::filesystem::path resource_folder = resource_root());
    ~MiningCostApp() override;

    QMainWindow& root() { return *root_; }
    Seams& seams() { return *seams_; }
    const AppContext& context() const { return context_; }
    QTabWidget& tabs() { return *tabs_; }

    // The state every page shares: the one chosen coin, the system, the costs.
    Selection selection;

    // Window variables.
    TextVar status_var{QStringLiteral("Bereit")};
    TextVar system_summary_var{QStringLiteral("System wird geprüft …")};
    TextVar algorithm_var{QStringLiteral("RandomX")};
    TextVar price_var;
    TextVar network_hashrate_var;
    TextVar reward_var;
    TextVar block_time_var;
    TextVar source_var{QStringLiteral("Noch keine Live-Daten geladen.")};
    TextVar hashrate_var{QStringLiteral("1000")};
    TextVar hashrate_unit_var{QStringLiteral("H/s")};
    TextVar miner_comparison_summary_var{
        QStringLiteral("Noch keine Netzwerkdaten für den Miner-Vergleich geladen.")};
    TextVar whattomine_cost_var{QStringLiteral("0.1")};
    TextVar whattomine_cost_unit_var{QStringLiteral("ct/kWh")};
    TextVar whattomine_gpu_var;
    TextVar whattomine_source_var{QStringLiteral("Noch keine WhatToMine-Daten geladen.")};
    TextVar whattomine_summary_var{
        QStringLiteral("Noch keine externen GPU-Daten geladen. Der lokale GPU-Name wird nicht an "
                       "WhatToMine übertragen.")};
    TextVar synthetic_result_var{QStringLiteral("Noch nicht ausgeführt.")};
    TextVar xmrig_var;
    TextVar xmrig_benchmark_cpu_percent_var{QStringLiteral("50")};
    TextVar xmrig_benchmark_limit_note_var;
    TextVar xmrig_result_var{QStringLiteral("Noch nicht ausgeführt.")};
    TextVar miner_label_var{QStringLiteral("Miner-EXE")};
    TextVar miner_path_var;
    TextVar miner_info_var{QStringLiteral("Minerprofil wird geladen …")};
    TextVar endpoint_label_var{QStringLiteral("Ziel Server:Port")};
    TextVar endpoint_var;
    TextVar wallet_var;
    TextVar worker_var;
    TextVar rpc_user_var;
    TextVar password_var;
    TextVar threads_var;
    BoolVar consent_var{false};
    TextVar mining_cost_hour_var{QStringLiteral("Geschätzte Stromkosten: –")};

    // State shared by the pages.
    const std::string installation_id;
    Settings settings;  // as loaded at start; save uses it only for fallback values
    TextMap miner_paths;
    std::string active_adapter_key;
    QStringList gpu_names;  // choices of the GPU page's local GPU box
    // Shared with the worker that stops it, so a stop still running when the window goes never
    // outlives its runner.
    std::shared_ptr<MinerRunner> runner_owner;
    MinerRunner& runner = *runner_owner;
    QMenu* view_menu = nullptr;
    ComparisonPage* comparison_page = nullptr;
    GpuPage* gpu_page = nullptr;

    // Controls other pages use.
    QPlainTextEdit* system_text = nullptr;
    QPlainTextEdit* result_text = nullptr;
    QComboBox* calculation_coin_box = nullptr;
    QLineEdit* electricity_entry = nullptr;
    QComboBox* electricity_unit_box = nullptr;
    // Under the calculation report: the place of the solo-odds chart.
    QVBoxLayout* odds_chart_slot = nullptr;
    OddsChart* odds_chart = nullptr;

    // Frame operations.
    void save();
    // The close sequence; false when the person chose to keep a running miner.
    bool close();
    void load_initial_values();
    // Makes `name` the coin of every page and applies its defaults.
    void choose_coin(const QString& name);
    void set_coin_defaults();
    void show_error(const QString& title, const QString& message);
    QPushButton* button(QWidget* parent, const QString& caption, std::function<void()> action,
                        const QString& tooltip);
    QLineEdit* labeled_entry(QWidget* parent, QGridLayout& grid, int row, const QString& label,
                             TextVar& var, const QString& tooltip, int width_chars = 18);
    void attach_tooltip(QWidget& control, const QString& text);

    // System page.
    void refresh_system();
    void show_system(const SystemInfo& info);

    // Calculation page.
    void refresh_live_data();
    // The number of the latest live-data request; an older one's outcome is dropped.
    std::uint64_t live_request_serial() const { return live_request_.serial(); }
    void calculate();
    // The calculation form's fields as typed, and the records they describe.
    SnapshotTexts snapshot_texts() const;
    InputTexts input_texts() const;
    NetworkSnapshot snapshot_from_fields() const;
    MiningInputs inputs_from_fields() const;
    void update_hourly_cost();

    // Benchmark page.
    QPlainTextEdit* benchmark_text = nullptr;
    void run_synthetic_benchmark();
    void choose_xmrig();
    void update_xmrig_benchmark_limit_note();
    void run_xmrig_benchmark();

    // Mining page.
    QPlainTextEdit* mining_log = nullptr;
    void configure_miner_for_profile(const std::string& coin_key);
    void apply_endpoint_default();
    void choose_miner();
    void open_miner_project();
    // Release lookup → download confirmation → installation; never starts a miner.
    void prepare_selected_miner();
    void confirm_miner_download(const std::string& adapter_key, const ReleaseInfo& release);
    // Ends a running lookup or installation; nothing half installed remains.
    void cancel_miner_provisioning();
    bool provisioning() const { return provisioning_; }
    QProgressBar* provisioning_bar = nullptr;
    QWidget* provisioning_row = nullptr;
    TextVar provisioning_text_var;
    void preview_mining_command();
    void start_mining();
    // Ends a running miner off the GUI thread; the page says so and stays responsive.
    void stop_mining();
    bool stopping_miner() const { return stopping_miner_; }

    // Runs `work` (given a stop token when it takes one) off the GUI thread and hands its
    // outcome back here, unless the window has closed (see Jobs).
    template <class Work, class Done, class Failed>
    void in_background(Work work, Done done, Failed failed) {
        if constexpr (std::is_invocable_v<Work&, std::stop_token>) {
            jobs_.run(std::move(work), std::move(done), std::move(failed));
        } else {
            jobs_.run([work = std::move(work)](std::stop_token) mutable { return work(); },
                      std::move(done), std::move(failed));
        }
    }
    Jobs& jobs() { return jobs_; }

  signals:
    // The window was closed and the settings saved; the event loop may end.
    void closed();
    void system_shown();
    void calculated();
    void synthetic_benchmark_finished();
    void xmrig_benchmark_finished();
    void miner_exited();
    void miner_stop_finished();
    // A provisioning ended: installed, declined, cancelled, failed or refused.
    void miner_provisioning_finished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void configure_window();
    void build_menu();
    void build_layout();
    QWidget* build_header(QWidget* parent);
    void build_system_page(QWidget* page);
    void build_calculation_page(QWidget* page);
    void show_live_data_error(const QString& message);
    void start_update_check();
    void build_benchmark_page(QWidget* page);
    void build_mining_page(QWidget* page);
    MinerLaunch mining_command();

    // Made once at start; workers get copies of what they need, never the environment.
    AppContext context_;
    std::shared_ptr<Seams> seams_;
    LibraryCalls calls_;
    Jobs jobs_{this};
    LatestRequest live_request_;
    std::unique_ptr<QMainWindow> root_;
    std::unique_ptr<InfoWindows> info_windows_;
    QTabWidget* tabs_ = nullptr;
    bool closing_ = false;  // the close sequence has begun
    bool closed_ = false;   // and ended
    // Closes every page's jobs and the window's own; nothing arrives afterwards.
    void close_jobs();
    void finish_close();
    // Set while a release lookup or installation runs; the window's end stops it.
    bool provisioning_ = false;
    std::stop_source provisioning_stop_;
    void end_provisioning(const QString& status);
    // Set while a worker stops the miner.
    bool stopping_miner_ = false;
    // Runs `then` on the GUI thread once the miner has been stopped off it.
    void stop_miner_then(std::function<void(std::exception_ptr)> then);
};

}  // namespace tarvelo::gui
