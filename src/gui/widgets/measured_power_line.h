#pragma once

#include <QString>
#include <QWidget>

#include "system/power_measurement.h"

#include <optional>

class QLabel;
class QPushButton;

namespace tarvelo::gui {

// What the power sources measured, for a page that runs something.
// Full (benchmark): the current figures while the run lasts; at its end the averages, the
// efficiency in H/J and a button that offers the sum for the calculation. Sources that give no
// value stand below with their reason.
// Compact (mining): one line with the current draw and the electricity cost per hour from it.
// Both name what a measured figure leaves out in their hover help.
class MeasuredPowerLine : public QWidget {
    Q_OBJECT

  public:
    enum class Mode { full, compact };

    explicit MeasuredPowerLine(Mode mode, QWidget* parent = nullptr);

    // The figures of the latest reading while the run lasts.
    void show_current(const PowerMeasurement& measurement);
    // The averages of the whole run; `hashrate_hs`, when known, gives the efficiency.
    void show_final(const PowerMeasurement& measurement,
                    std::optional<double> hashrate_hs = std::nullopt);
    // Back to "noch keine Messung".
    void clear();
    // The price the compact line's cost is reckoned at; empty when the typed price is invalid.
    void set_electricity_price(std::optional<double> eur_per_kwh);

    Mode mode() const { return mode_; }
    // The line as shown.
    QString text() const;
    // The sum the button offers: the final sum rounded as shown; empty before it.
    std::optional<double> adoptable_watts() const { return adoptable_; }

  signals:
    // The user adopts the measured sum into the calculation's power field.
    void adopt_requested(double watts);

  private:
    void render();

    Mode mode_;
    QLabel* figures_;
    QLabel* efficiency_ = nullptr;
    QLabel* reasons_;
    QLabel* note_ = nullptr;
    QPushButton* adopt_ = nullptr;

    std::optional<PowerMeasurement> measurement_;
    bool final_ = false;
    std::optional<double> hashrate_hs_;
    std::optional<double> eur_per_kwh_;
    std::optional<double> adoptable_;
};

}  // namespace tarvelo::gui
