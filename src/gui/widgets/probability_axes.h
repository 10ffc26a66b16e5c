#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QFontMetrics;
class QPainter;

namespace tarvelo::gui {

// What the probability charts share around their curves: a grid every 25 % and at the time
// ticks, both axes, their labels and their titles.
struct ProbabilityAxes {
    QRect plot;
    const std::vector<double>& ticks;
    const std::vector<QString>& tick_labels;
    QString x_title;
    QString y_title;
    std::function<int(double)> x_for;  // time on the axis → x
    std::function<int(double)> y_for;  // probability 0…1 → y
};

// `width` is the widget's: tick labels are kept inside it.
void draw_probability_axes(QPainter& painter, const QFontMetrics& fm, const ProbabilityAxes& axes,
                           const QColor& grid, const QColor& text, int width);

}  // namespace tarvelo::gui
