#pragma once

#include "common/app_paths.h"
#include "gui/pages/calculation_page.h"
#include "gui/pages/page_context.h"
#include "gui/pages/system_page.h"
#include "gui/support/job.h"
#include "gui/support/seams.h"
#include "gui/support/selection.h"
#include "gui/support/window_vars.h"
#include "net/app_context.h"
#include "state/settings_store.h"

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QMainWindow;
class QMenu;
class QTabWidget;
class QWidget;

namespace tarvelo::gui {

class InfoWindows;
class MinerHost;
class BenchmarkPage;
class ComparisonPage;
class GpuPage;
class MiningPage;

// The window's frame around its content, as a desktop draws it: title bar and borders.
inline constexpr QMargins window_frame_margins{8, 30, 8, 8};

// Where the window opens: the wanted content size where it fits in the screen's work area less
// the frame, else as much of it as fits, never below the minimum.
QRect initial_window_frame(QSize wanted, QSize minimum, QRect available, QMargins frame);

// The slow library calls of the window, each in one place; the probe can be replaced where the
// hardware cannot be chosen (tests).
struct LibraryCalls {
    ProbeSystem probe_system;
    FetchSnapshot fetch_snapshot;
    VolatilityFetch fetch_volatility;
    static LibraryCalls standard(const AppContext& context);
};

// The main window: menus, the six pages over one shared selection, the status bar, the settings
// mapping and the close question. Knows the pages only through their interfaces. Lives on the
// GUI thread.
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
    QTabWidget& tabs() { return *tabs_; }

    // The state every page shares: the one chosen coin, the system, the costs.
    Selection selection;
    // The status bar's text.
    TextVar status_var{QStringLiteral("Bereit")};

    // The pages; those not needed for the first frame are built after it, when their tab or menu
    // is opened, or when asked for here.
    SystemPage& system_page() const { return *system_page_; }
    CalculationPage& calculation_page();
    ComparisonPage& comparison_page();
    GpuPage& gpu_page();
    BenchmarkPage& benchmark_page();
    MiningPage& mining_page();
    MinerHost& miners() const { return *miners_; }
    // Builds the pages still missing; the first frame does not wait for them.
    void build_all_pages();

    // Writes the settings file; an error is shown and the file stays as it was.
    void save();
    // The close sequence; false when the person chose to keep a running miner.
    bool close();

  signals:
    // The window was closed and the settings saved; the event loop may end.
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void configure_window();
    void build_menu();
    void build_layout();
    QWidget* build_header(QWidget* parent);
    void load_selection();
    void start_update_check();
    void show_error(const QString& title, const QString& message);
    // Closes every page's jobs and the window's own; nothing arrives afterwards.
    void close_jobs();
    void finish_close();

    const std::string installation_id_;
    // Made once at start; workers get copies of what they need, never the environment.
    AppContext context_;
    std::shared_ptr<Seams> seams_;
    LibraryCalls calls_;
    Settings settings_;  // as loaded at start; save uses it only for fallback values
    std::unique_ptr<QMainWindow> root_;
    std::unique_ptr<InfoWindows> info_windows_;
    MinerHost* miners_ = nullptr;
    QMenu* view_menu_ = nullptr;
    QMenu* comparison_menu_ = nullptr;
    QMenu* gpu_menu_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    // Each tab's holder, into which its page goes once built.
    std::array<QWidget*, 6> holders_{};
    void place(std::size_t tab, QWidget* page);
    PageContext page_context();
    SystemPage* system_page_ = nullptr;
    CalculationPage* calculation_page_ = nullptr;
    ComparisonPage* comparison_page_ = nullptr;
    GpuPage* gpu_page_ = nullptr;
    BenchmarkPage* benchmark_page_ = nullptr;
    MiningPage* mining_page_ = nullptr;
    Jobs jobs_{this};
    bool closing_ = false;  // the close sequence has begun
    bool closed_ = false;   // and ended
    bool painted_ = false;  // the first frame is out
};

}  // namespace tarvelo::gui
