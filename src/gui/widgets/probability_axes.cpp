#include "gui/widgets/probability_axes.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace tarvelo::gui {

void draw_probability_axes(QPainter& painter, const QFontMetrics& fm, const ProbabilityAxes& axes,
                           const QColor& grid, const QColor& text, int width) {
    const QRect& plot = axes.plot;
    painter.setPen(grid);
    for (int percent = 0; percent <= 100; percent += 25) {
        const int y = axes.y_for(percent / 100.0);
        painter.drawLine(plot.left(), y, plot.right(), y);
    }
    for (double tick : axes.ticks) {
        const int x = axes.x_for(tick);
        painter.drawLine(x, plot.top(), x, plot.bottom());
    }
    painter.setPen(text);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    for (int percent = 0; percent <= 100; percent += 25) {
        const int y = axes.y_for(percent / 100.0);
        const QRect box(0, y - fm.height() / 2, plot.left() - 6, fm.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1 %").arg(percent));
    }
    for (std::size_t i = 0; i < axes.ticks.size() && i < axes.tick_labels.size(); ++i) {
        const int x = axes.x_for(axes.ticks[i]);
        const int w = fm.horizontalAdvance(axes.tick_labels[i]);
        const int left = std::clamp(x - w / 2, 0, std::max(0, width - w));
        painter.drawText(left, plot.bottom() + 4 + fm.ascent(), axes.tick_labels[i]);
    }
    painter.drawText(QRect(plot.left(), plot.bottom() + fm.height() + 8, plot.width(), fm.height()),
                     Qt::AlignHCenter, axes.x_title);
    painter.save();
    painter.translate(2 + fm.ascent(), plot.center().y());
    painter.rotate(-90);
    painter.drawText(-fm.horizontalAdvance(axes.y_title) / 2, 0, axes.y_title);
    painter.restore();
}

}  // namespace tarvelo::gui
