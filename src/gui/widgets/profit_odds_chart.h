#pragma once

#include "core/profit_odds.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace tarvelo::gui {

// German number text as the window writes it ("1.234,50"), handed in by the page.
using NumberText = std::function<QString(double value, int decimals)>;

// "23 %", "0,0012 %", "99,97 %", "unter 0,000001 %": whole percents in the middle, two
// significant digits near 0 and 100 % so a tiny chance never reads as none.
QString probability_percent_text(const NumberText& number, double probability);

struct ProfitOddsMark {
    enum class Kind { BreakEven, Horizon };
    Kind kind;
    MiningMode mode;
    double day;          // where the mark sits on the time axis
    double probability;  // the curve's value there
};

// What the chart shows, in numbers and texts; tests read this back instead of pixels.
struct ProfitOddsChartModel {
    bool empty = true;
    QString empty_text;  // shown instead of the curves
    int horizon_days = 0;
    std::vector<double> ticks;  // day positions of the time axis
    std::vector<QString> tick_labels;
    // One line per mode above the plot, also the legend: "Solo: über 50 % ab Tag 180", …
    QString solo_label, pool_label, horizon_label;
    // 50 % crossings inside the horizon and the horizon's points on both curves.
    std::vector<ProfitOddsMark> marks;
    // Under the plot: the 5/50/95 % net results at the horizon per mode, and the assumptions.
    QString solo_quantiles, pool_quantiles, assumptions;
    QString hover_text;  // two lines, empty while the pointer is not over the plot
};

class ProfitOddsPlot;

// "Gewinnchance": P(net(t) > 0) for solo and pool over days 1 … horizon, with the horizon and each
// curve's first day above 50 % marked, the net results at the horizon and the model's assumptions.
// Hovering shows "Solo: 23 % Wahrscheinlichkeit, am Tag 180 im Plus zu sein" and the pool's line.
class ProfitOddsChart : public QWidget {
  public:
    explicit ProfitOddsChart(NumberText number, QWidget* parent = nullptr);

    // Shows a finished calculation; `inputs` are the ones it ran with (horizon, swing, fee).
    void set_odds(const ProfitOdds& odds, const ProfitOddsInputs& inputs);
    // Empty with a German sentence, e.g. before the first calculation or after an error.
    void clear(const QString& message);

    const ProfitOddsChartModel& model() const { return model_; }
    // P(im Plus) on a day of the curve, 1 … horizon; 0 while empty.
    double probability_at(MiningMode mode, int day) const;
    // The hover sentence of one mode for a day.
    QString hover_text_for(MiningMode mode, int day) const;
    // The painted plot, for pointer positions in tests.
    ProfitOddsPlot* plot() const { return plot_; }

  private:
    friend class ProfitOddsPlot;
    void set_hover_day(int day);  // 0: pointer away
    QString euro_text(double value) const;

    NumberText number_;
    ProfitOddsChartModel model_;
    std::vector<double> solo_curve_, pool_curve_;
    int hover_day_ = 0;
    ProfitOddsPlot* plot_ = nullptr;
    QLabel* solo_quantiles_ = nullptr;
    QLabel* pool_quantiles_ = nullptr;
    QLabel* assumptions_ = nullptr;
};

// The chart's painted part: axes, curves, marks and the hover box.
class ProfitOddsPlot : public QWidget {
  public:
    explicit ProfitOddsPlot(ProfitOddsChart& chart);

    // Day under a widget x position, 1 … horizon, or 0 outside the plot.
    int day_at_x(int x) const;
    // The x position of a day, for tests that point at one.
    int x_for_day(double day) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QRect plot_rect() const;
    int y_for_probability(double probability) const;

    ProfitOddsChart& chart_;
};

}  // namespace tarvelo::gui
