#pragma once

#include "gui/support/window_vars.h"
#include "system/system_probe.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tarvelo::gui {

// The state that crosses pages. Pages bind to it and never to each other: a coin chosen on one
// page is the coin on every page, and a check against "the coin now chosen" reads this one value.
// Lives on the GUI thread; workers get copies of what they need.
class Selection : public QObject {
    Q_OBJECT
  public:
    explicit Selection(QObject* parent = nullptr) : QObject(parent) {}

    // The chosen coin's name as the coin boxes show it (a profile's name or the custom entry).
    TextVar coin;

    // The user's machine and costs as typed.
    TextVar electricity_price;
    TextVar electricity_unit{QStringLiteral("ct/kWh")};
    TextVar power;
    TextVar hardware_cost;
    TextVar hardware_residual;
    TextVar horizon;

    // The latest system probe; nothing before the first one has finished.
    const std::optional<SystemInfo>& system() const { return system_; }
    void set_system(SystemInfo info) {
        system_ = std::move(info);
        emit system_changed();
    }

  signals:
    void system_changed();

  private:
    std::optional<SystemInfo> system_;
};

}  // namespace tarvelo::gui
