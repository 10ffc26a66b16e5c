#pragma once

#include "core/mining_core.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo::gui {

// The report's text helpers, handed in by the window so the chart speaks exactly like the report.
struct OddsChartFormatters {
    std::function<QString(double days)> duration;               // "12,34 Tage", "nicht berechenbar"
    std::function<QString(double value, int decimals)> number;  // German: "1.234,50"
};

struct OddsMark {
    enum class Kind { Median, Percentile95, Horizon };
    Kind kind;
    double days;         // where the mark sits on the time axis
    double probability;  // chance of at least one block by then, 0..1
    QString label;
};

// What the chart shows, in numbers; tests read this back instead of pixels.
struct OddsChartModel {
    bool empty = true;
    QString empty_text;          // shown instead of a curve
    double expected_days = 0.0;  // T in P(t) = 1 - exp(-t/T)
    double horizon_days = 0.0;
    double axis_days = 0.0;     // right end of the time axis, at least max(horizon, 95 % time)
    QString axis_title;         // "Zeit in Tagen", "Zeit in Jahren (× 10⁹)", …
    std::vector<double> ticks;  // tick positions in days
    std::vector<QString> tick_labels;
    std::vector<OddsMark> marks;  // median, 95 %, horizon
    QString hover_text;           // empty while the pointer is not over the curve
};

// The chance of finding at least one full block by day t, drawn with marks at the median, the
// 95 % time and the horizon. Hovering shows "Mit x % Wahrscheinlichkeit innerhalb von …".
class OddsChart : public QWidget {
  public:
    explicit OddsChart(OddsChartFormatters formatters, QWidget* parent = nullptr);

    // Redraws for a finished calculation; empty when no finite waiting time exists.
    void set_result(const MiningResult& result, std::int64_t horizon_days);
    // Empty, for example before the first calculation.
    void clear();

    const OddsChartModel& model() const { return model_; }
    // P(t) for the current calculation; 0 while empty.
    double probability_at(double days) const;
    // The hover line for a time in days.
    QString hover_text_for(double days) const;
    // Day under a widget x position, or a negative value outside the plot.
    double days_at_x(int x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QRect plot_rect() const;
    int x_for_days(double days) const;
    int y_for_probability(double probability) const;
    void build_axis();
    QString percent_text(double probability) const;

    OddsChartFormatters formatters_;
    OddsChartModel model_;
    double axis_scale_ = 1.0;  // days per axis unit
    double hover_days_ = -1.0;
};

}  // namespace tarvelo::gui
