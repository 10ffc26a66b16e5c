#pragma once

#include "gui/support/window_vars.h"
#include "reports/calculation_report.h"
#include "system/system_probe.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tarvelo::gui {

// The state that crosses pages. Pages bind to it and never to each other: a coin chosen on one
// page is the coin on every page, and a check against "the coin now chosen" reads this one value.
// Each value is an observable with its own change signal; the form fields bind to them directly.
// Lives on the GUI thread; workers get copies of what they need.
class Selection : public QObject {
    Q_OBJECT
  public:
    explicit Selection(QObject* parent = nullptr) : QObject(parent) {
        connect(&power, &TextVar::changed, this, [this] { power_measured.set(false); });
    }

    // The chosen coin's name as the coin boxes show it (a profile's name or the custom entry).
    // Change it through choose_coin(), so every page applies the coin's defaults.
    TextVar coin;

    // The chosen coin's network as typed or last loaded.
    TextVar algorithm{QStringLiteral("RandomX")};
    TextVar price;
    TextVar network_hashrate;
    TextVar block_reward;
    TextVar block_time;
    TextVar source{QStringLiteral("Noch keine Live-Daten geladen.")};

    // The user's machine and costs as typed.
    TextVar hashrate{QStringLiteral("1000")};
    TextVar hashrate_unit{QStringLiteral("H/s")};
    TextVar power;
    // Whether `power` holds a measured value; any edit of the field clears it.
    BoolVar power_measured{false};
    TextVar electricity_price;
    TextVar electricity_unit{QStringLiteral("ct/kWh")};
    TextVar hardware_cost;
    TextVar hardware_residual;
    TextVar horizon;

    // Makes `name` the coin of every page; each page applies its defaults, even when the coin
    // stays the same (choosing again resets them).
    void choose_coin(const QString& name) {
        coin.set(name);
        emit coin_chosen(name);
    }

    // A hashrate measured on this machine for `coin_name`: that coin becomes the chosen one and
    // the rate replaces its default.
    void adopt_measured_hashrate(const QString& coin_name, double hashes_per_second) {
        const bool other_coin = coin.get() != coin_name;
        if (other_coin) choose_coin(coin_name);
        emit hashrate_measured(hashes_per_second, other_coin);
    }

    // A measured power value: the field takes it and keeps the mark until it is edited.
    void adopt_measured_power(const QString& watts) {
        power.set(watts);
        power_measured.set(true);
    }

    // The form as typed, for the calculation and every page that prices the machine's work.
    SnapshotTexts snapshot_texts() const {
        return {coin.text(),         algorithm.text(),  price.text(), network_hashrate.text(),
                block_reward.text(), block_time.text(), source.text()};
    }
    InputTexts input_texts() const {
        return {hashrate.text(),          hashrate_unit.text(),    power.text(),
                electricity_price.text(), electricity_unit.text(), hardware_cost.text(),
                hardware_residual.text(), horizon.text(),          power_measured.get()};
    }

    // The latest system probe; nothing before the first one has finished.
    const std::optional<SystemInfo>& system() const { return system_; }
    void set_system(SystemInfo info) {
        system_ = std::move(info);
        emit system_changed();
    }

    // The price swings known per coin key (yearly, as fractions) and the yearly trend, as the
    // profit odds use them; pages that price other coins take them from here.
    struct PriceSwings {
        std::map<std::string, double, std::less<>> volatilities;
        double drift = 0.0;
    };
    const PriceSwings& price_swings() const { return price_swings_; }
    void set_price_swings(PriceSwings swings) { price_swings_ = std::move(swings); }

  signals:
    void coin_chosen(const QString& name);
    // `coin_changed`: the measurement chose another coin, whose defaults were just applied.
    void hashrate_measured(double hashes_per_second, bool coin_changed);
    void system_changed();

  private:
    std::optional<SystemInfo> system_;
    PriceSwings price_swings_;
};

}  // namespace tarvelo::gui
