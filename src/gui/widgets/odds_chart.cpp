#include "gui/widgets/odds_chart.h"

#include "gui/widgets/probability_axes.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tarvelo::gui {

namespace {

constexpr double DAYS_PER_YEAR = 365.2425;
constexpr int TICK_INTERVALS = 5;
constexpr int CURVE_POINTS = 240;

const QColor CURVE_COLOUR(0x1d, 0x6f, 0x8c);
const QColor GRID_COLOUR(0xdd, 0xdd, 0xdd);
const std::array<QColor, 3> MARK_COLOURS{QColor(0x2b, 0x59, 0xc3), QColor(0xc0, 0x6a, 0x00),
                                         QColor(0x2e, 0x7d, 0x32)};

struct AxisUnit {
    double days_per_unit;
    const char* plural_dative;  // "Zeit in …"
};

AxisUnit unit_for(double days) {
    if (days < 1.0 / 24.0) return {1.0 / 1440.0, "Minuten"};
    if (days < 1.0) return {1.0 / 24.0, "Stunden"};
    if (days < 365.0) return {1.0, "Tagen"};
    return {DAYS_PER_YEAR, "Jahren"};
}

// 1, 2, 2.5 or 5 times a power of ten, at least `raw`.
double nice_step(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (factor * power >= raw * (1 - 1e-12)) return factor * power;
    return 10.0 * power;
}

QString superscript(int exponent) {
    static const char16_t* digits[] = {u"⁰", u"¹", u"²", u"³", u"⁴", u"⁵", u"⁶", u"⁷", u"⁸", u"⁹"};
    QString text;
    const QString plain = QString::number(exponent);
    for (QChar c : plain) {
        if (c == QLatin1Char('-'))
            text += QStringLiteral("⁻");
        else
            text += QString::fromUtf16(digits[c.digitValue()]);
    }
    return text;
}

}  // namespace

OddsChart::OddsChart(OddsChartFormatters formatters, QWidget* parent)
    : QWidget(parent), formatters_(std::move(formatters)) {
    setObjectName(QStringLiteral("odds_chart"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    clear();
}

void OddsChart::clear() {
    model_ = OddsChartModel{};
    model_.empty_text = QStringLiteral("Die Trefferchance erscheint nach einer Berechnung.");
    hover_days_ = -1.0;
    update();
}

void OddsChart::set_result(const MiningResult& result, std::int64_t horizon_days) {
    clear();
    const double t = result.expected_first_block_days;
    const double median = result.median_first_block_days;
    const double p95 = result.percentile_95_first_block_days;
    // The axis must reach the 95 % time, so that has to be a finite number too.
    if (!(std::isfinite(t) && t > 0.0 && std::isfinite(median) && std::isfinite(p95)) ||
        horizon_days < 1) {
        model_.empty_text = QStringLiteral("Trefferchance: nicht berechenbar");
        update();
        return;
    }
    model_.empty = false;
    model_.empty_text.clear();
    model_.expected_days = t;
    model_.horizon_days = static_cast<double>(horizon_days);

    model_.marks = {
        {OddsMark::Kind::Median, median, 0.5,
         QStringLiteral("Median (50 %): ") + formatters_.duration(median)},
        {OddsMark::Kind::Percentile95, p95, 0.95,
         QStringLiteral("95 %: ") + formatters_.duration(p95)},
        // The horizon's chance is the report's figure, written the same way.
        {OddsMark::Kind::Horizon, model_.horizon_days, result.probability_first_block_over_horizon,
         QStringLiteral("Zeitraum (%1 Tage): %2 %")
             .arg(formatters_.number(model_.horizon_days, 0),
                  formatters_.number(result.probability_first_block_over_horizon * 100.0, 8))},
    };
    build_axis();
    update();
}

void OddsChart::build_axis() {
    const double longest = std::max(model_.horizon_days, model_.marks[1].days);
    const AxisUnit unit = unit_for(longest);
    const double in_units = longest / unit.days_per_unit;
    const double step = nice_step(in_units / TICK_INTERVALS);
    const double end = std::ceil(in_units / step * (1 - 1e-12)) * step;
    axis_scale_ = unit.days_per_unit;
    model_.axis_days = end * unit.days_per_unit;

    // Very long waits get a power of ten in the title, so the tick labels stay short.
    int exponent = 0;
    if (end >= 1e6) exponent = 3 * static_cast<int>(std::floor(std::log10(end) / 3.0));
    const double shown_scale = std::pow(10.0, exponent);
    model_.axis_title = QStringLiteral("Zeit in ") + QString::fromUtf8(unit.plural_dative);
    if (exponent != 0)
        model_.axis_title += QStringLiteral(" (× 10") + superscript(exponent) + QStringLiteral(")");

    const double shown_step = step / shown_scale;
    int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(shown_step) + 1e-9)));
    if (std::abs(shown_step * std::pow(10.0, decimals) -
                 std::round(shown_step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;  // steps like 2,5
    const int count = static_cast<int>(std::lround(end / step));
    for (int i = 0; i <= count; ++i) {
        const double value = i * step;
        model_.ticks.push_back(value * unit.days_per_unit);
        model_.tick_labels.push_back(formatters_.number(value / shown_scale, decimals));
    }
}

double OddsChart::probability_at(double days) const {
    if (model_.empty || days <= 0.0) return 0.0;
    return -std::expm1(-days / model_.expected_days);
}

QString OddsChart::percent_text(double probability) const {
    const double percent = probability * 100.0;
    int decimals = 1;
    if (percent > 0.0 && percent < 1.0)
        decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(percent))), 1, 10);
    return formatters_.number(percent, decimals);
}

QString OddsChart::hover_text_for(double days) const {
    return QStringLiteral("Mit %1 % Wahrscheinlichkeit innerhalb von %2")
        .arg(percent_text(probability_at(days)), formatters_.duration(days));
}

QSize OddsChart::sizeHint() const { return {560, 260}; }
QSize OddsChart::minimumSizeHint() const { return {380, 220}; }

QRect OddsChart::plot_rect() const {
    const QFontMetrics fm(font());
    const int line = fm.height();
    const int left = fm.height() + fm.horizontalAdvance(QStringLiteral("100 %")) + 18;
    const int top = 3 * (line + 2) + 10;
    const int bottom = 2 * line + 14;
    return QRect(left, top, std::max(10, width() - left - 16),
                 std::max(10, height() - top - bottom));
}

int OddsChart::x_for_days(double days) const {
    const QRect plot = plot_rect();
    return plot.left() + static_cast<int>(std::lround(days / model_.axis_days * plot.width()));
}

int OddsChart::y_for_probability(double probability) const {
    const QRect plot = plot_rect();
    return plot.bottom() - static_cast<int>(std::lround(probability * plot.height()));
}

double OddsChart::days_at_x(int x) const {
    if (model_.empty) return -1.0;
    const QRect plot = plot_rect();
    if (x < plot.left() || x > plot.right()) return -1.0;
    return static_cast<double>(x - plot.left()) / plot.width() * model_.axis_days;
}

void OddsChart::mouseMoveEvent(QMouseEvent* event) {
    hover_days_ = days_at_x(static_cast<int>(event->position().x()));
    model_.hover_text = hover_days_ > 0.0 ? hover_text_for(hover_days_) : QString();
    update();
    QWidget::mouseMoveEvent(event);
}

void OddsChart::leaveEvent(QEvent* event) {
    hover_days_ = -1.0;
    model_.hover_text.clear();
    update();
    QWidget::leaveEvent(event);
}

void OddsChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics fm(font());
    if (model_.empty) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, model_.empty_text);
        return;
    }
    const QRect plot = plot_rect();
    const QColor text_colour = palette().color(QPalette::Text);

    // Grid and axes: probability every 25 %, time at the ticks.
    draw_probability_axes(
        painter, fm,
        {plot, model_.ticks, model_.tick_labels, model_.axis_title, QStringLiteral("Trefferchance"),
         [this](double days) { return x_for_days(days); },
         [this](double p) { return y_for_probability(p); }},
        GRID_COLOUR, text_colour, width());

    // The curve.
    QPainterPath curve;
    for (int i = 0; i <= CURVE_POINTS; ++i) {
        const double days = model_.axis_days * i / CURVE_POINTS;
        const QPointF point(x_for_days(days), y_for_probability(probability_at(days)));
        if (i == 0)
            curve.moveTo(point);
        else
            curve.lineTo(point);
    }
    painter.setPen(QPen(CURVE_COLOUR, 2));
    painter.drawPath(curve);

    // Marks, each label in a row of its own above the plot, so no label or line crosses another
    // label; the colour ties a label to its line.
    for (std::size_t i = 0; i < model_.marks.size(); ++i) {
        const OddsMark& mark = model_.marks[i];
        const QColor colour = MARK_COLOURS[i];
        const int x = x_for_days(mark.days);
        const int y = y_for_probability(mark.probability);
        const int row_top = 4 + static_cast<int>(i) * (fm.height() + 2);
        painter.setPen(QPen(colour, 1, Qt::DashLine));
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.drawLine(plot.left(), y, x, y);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(x, y), 3.5, 3.5);
        painter.setBrush(Qt::NoBrush);
        const int w = fm.horizontalAdvance(mark.label);
        const int left = x + 4 + w <= width() - 4 ? x + 4 : std::max(0, x - 4 - w);
        painter.setPen(colour);
        painter.drawText(left, row_top + fm.ascent(), mark.label);
    }

    // Hover: a line at the pointer and the sentence in a box inside the plot.
    if (hover_days_ > 0.0 && !model_.hover_text.isEmpty()) {
        const int x = x_for_days(hover_days_);
        painter.setPen(QPen(text_colour, 1, Qt::DotLine));
        painter.drawLine(x, plot.top(), x, plot.bottom());
        const int w = fm.horizontalAdvance(model_.hover_text) + 12;
        const int h = fm.height() + 6;
        int left = x + 8;
        if (left + w > plot.right()) left = std::max(plot.left() + 2, x - 8 - w);
        const QRect box(left, plot.bottom() - h - 6, w, h);
        painter.setPen(text_colour);
        painter.setBrush(QColor(0xff, 0xff, 0xe1));
        painter.drawRect(box);
        painter.drawText(box, Qt::AlignCenter, model_.hover_text);
    }
}

}  // namespace tarvelo::gui
