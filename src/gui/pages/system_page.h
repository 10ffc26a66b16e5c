#pragma once

#include "gui/pages/page_context.h"
#include "gui/support/job.h"
#include "system/system_probe.h"

#include <QWidget>

#include <functional>
#include <stop_token>

class QPlainTextEdit;

namespace tarvelo::gui {

using ProbeSystem = std::function<SystemInfo(std::stop_token)>;

// The "System" page: what the probe found, with the proposed wall power and thread count. Each
// probe's result becomes the selection's system.
class SystemPage : public QWidget {
    Q_OBJECT
  public:
    SystemPage(PageContext page, ProbeSystem probe, QWidget* parent = nullptr);

    // Probes the system again off the GUI thread.
    void refresh();
    // Cancels the probe still running; nothing arrives afterwards.
    void close_jobs() { jobs_.close(); }

  signals:
    void shown();

  private:
    void show_system(const SystemInfo& info);
    // Which power sources this machine has and whether they can be read, one line each.
    void look_up_power_sources();

    PageContext page_;
    ProbeSystem probe_;
    TextVar summary_{QStringLiteral("System wird geprüft …")};
    QPlainTextEdit* text_ = nullptr;
    TextVar power_sources_{QStringLiteral("Messbare Leistungsquellen werden gesucht …")};
    Jobs jobs_{this};
};

}  // namespace tarvelo::gui
