#include "gui/widgets/profit_odds_chart.h"

#include "gui/widgets/probability_axes.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvelo::gui {

namespace {

constexpr int TICK_INTERVALS = 5;
const QColor SOLO_COLOUR(0x1d, 0x6f, 0x8c);
const QColor POOL_COLOUR(0xc0, 0x6a, 0x00);
const QColor HORIZON_COLOUR(0x2e, 0x7d, 0x32);
const QColor GRID_COLOUR(0xdd, 0xdd, 0xdd);
const QColor HOVER_BACKGROUND(0xff, 0xff, 0xe1);

// 1, 2, 2.5 or 5 times a power of ten, at least `raw`.
double nice_step(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0})
        if (factor * power >= raw * (1 - 1e-12)) return factor * power;
    return 10.0 * power;
}

bool finite_probability(double p) { return p >= 0.0 && p <= 1.0; }

QString mode_name(MiningMode mode) {
    return mode == MiningMode::solo ? QStringLiteral("Solo") : QStringLiteral("Pool");
}

const QColor& mode_colour(MiningMode mode) {
    return mode == MiningMode::solo ? SOLO_COLOUR : POOL_COLOUR;
}

}  // namespace

QString probability_percent_text(const NumberText& number, double probability) {
    if (!std::isfinite(probability)) return QStringLiteral("nicht berechenbar");
    const double percent = std::clamp(probability, 0.0, 1.0) * 100.0;
    if (percent == 0.0 || percent == 100.0) return number(percent, 0) + QStringLiteral(" %");
    if (percent < 1e-6) return QStringLiteral("unter ") + number(1e-6, 6) + QStringLiteral(" %");
    if (100.0 - percent < 1e-6)
        return QStringLiteral("über ") + number(100.0 - 1e-6, 6) + QStringLiteral(" %");
    // Two significant digits of the chance, or of the chance against, whichever is small.
    const double small = std::min(percent, 100.0 - percent);
    const int decimals =
        small >= 1.0 ? 0 : std::clamp(1 - static_cast<int>(std::floor(std::log10(small))), 1, 7);
    QString text = number(percent, decimals);
    if (decimals > 0) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char(','))) text.chop(1);
    }
    return text + QStringLiteral(" %");
}

ProfitOddsChart::ProfitOddsChart(NumberText number, QWidget* parent)
    : QWidget(parent), number_(std::move(number)) {
    setObjectName(QStringLiteral("profit_odds_chart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Gewinnchance"), this);
    title->setObjectName(QStringLiteral("profit_odds_title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    plot_ = new ProfitOddsPlot(*this);
    layout->addWidget(plot_, 1);
    const auto text_line = [&](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromUtf8(name));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        return label;
    };
    solo_quantiles_ = text_line("profit_odds_solo_quantiles");
    pool_quantiles_ = text_line("profit_odds_pool_quantiles");
    assumptions_ = text_line("profit_odds_assumptions");
    clear(QStringLiteral("Die Gewinnchance erscheint nach einer Berechnung."));
}

void ProfitOddsChart::clear(const QString& message) {
    model_ = ProfitOddsChartModel{};
    model_.empty_text = message;
    solo_curve_.clear();
    pool_curve_.clear();
    hover_day_ = 0;
    for (QLabel* label : {solo_quantiles_, pool_quantiles_, assumptions_}) {
        label->clear();
        label->hide();
    }
    plot_->update();
}

QString ProfitOddsChart::euro_text(double value) const {
    // Whole euros from a thousand on, as the figures are model results anyway.
    // A no-break space keeps the amount and its sign together when the line wraps.
    return number_(value, std::abs(value) >= 1000.0 ? 0 : 2) + QStringLiteral("\u00a0€");
}

void ProfitOddsChart::set_odds(const ProfitOdds& odds, const ProfitOddsInputs& inputs) {
    const int horizon = inputs.horizon_days;
    if (horizon < 1 || odds.solo.curve.size() != static_cast<std::size_t>(horizon) ||
        odds.pool.curve.size() != static_cast<std::size_t>(horizon) ||
        !std::all_of(odds.solo.curve.begin(), odds.solo.curve.end(), finite_probability) ||
        !std::all_of(odds.pool.curve.begin(), odds.pool.curve.end(), finite_probability)) {
        clear(QStringLiteral("Die Gewinnchance ist für diese Eingaben nicht berechenbar."));
        return;
    }
    clear(QString());
    model_.empty = false;
    model_.horizon_days = horizon;
    solo_curve_ = odds.solo.curve;
    pool_curve_ = odds.pool.curve;

    const double step = std::max(1.0, nice_step(static_cast<double>(horizon) / TICK_INTERVALS));
    for (double day = 0.0; day <= horizon + 1e-9; day += step) {
        model_.ticks.push_back(day);
        model_.tick_labels.push_back(number_(day, 0));
    }

    const QString horizon_text = number_(horizon, 0);
    for (const MiningMode mode : {MiningMode::solo, MiningMode::pool}) {
        const ModeOdds& m = mode == MiningMode::solo ? odds.solo : odds.pool;
        QString label = mode_name(mode) + QStringLiteral(": ");
        if (!m.break_even_day) {
            label += m.break_even_search_days == BREAK_EVEN_SEARCH_DAYS
                         ? QStringLiteral("eher im Plus als im Minus nicht innerhalb von 10 Jahren")
                         : QStringLiteral("eher im Plus als im Minus nicht innerhalb von %1 Tagen")
                               .arg(number_(m.break_even_search_days, 0));
        } else if (*m.break_even_day <= horizon) {
            label += QStringLiteral("eher im Plus als im Minus ab Tag %1")
                         .arg(number_(*m.break_even_day, 0));
            model_.marks.push_back({ProfitOddsMark::Kind::BreakEven, mode,
                                    static_cast<double>(*m.break_even_day),
                                    m.curve[static_cast<std::size_t>(*m.break_even_day - 1)]});
        } else {
            label += QStringLiteral("eher im Plus als im Minus erst ab Tag %1, nach dem Zeitraum")
                         .arg(number_(*m.break_even_day, 0));
        }
        (mode == MiningMode::solo ? model_.solo_label : model_.pool_label) = label;
        model_.marks.push_back({ProfitOddsMark::Kind::Horizon, mode, static_cast<double>(horizon),
                                m.probability_profit_at_horizon});

        // "Between" holds for the 5 % and 95 % values even where the result has a jump (a year
        // without a block): at least 90 % of the outcomes lie in that closed range.
        const QString quantiles =
            QStringLiteral(
                "%1, Ergebnis nach %2 Tagen: Median %3, mit 90 % Wahrscheinlichkeit "
                "zwischen %4 (5\u00a0%) und %5 (95\u00a0%)")
                .arg(mode_name(mode), horizon_text, euro_text(m.net_eur_p50),
                     euro_text(m.net_eur_p05), euro_text(m.net_eur_p95));
        (mode == MiningMode::solo ? model_.solo_quantiles : model_.pool_quantiles) = quantiles;
    }
    model_.horizon_label =
        QStringLiteral("Zeitraum %1 Tage: im Plus solo %2, im Pool %3")
            .arg(horizon_text,
                 probability_percent_text(number_, odds.solo.probability_profit_at_horizon),
                 probability_percent_text(number_, odds.pool.probability_profit_at_horizon));

    const auto percent = [&](double fraction) {
        return number_(fraction * 100.0,
                       std::abs(fraction * 100.0 - std::round(fraction * 100.0)) < 1e-9 ? 0 : 1);
    };
    model_.assumptions =
        QStringLiteral(
            "Modellrechnung, keine Anlageberatung: Blöcke werden zufällig (Poisson) gefunden, "
            "der Kurs folgt einem Zufallspfad mit %1 % Schwankung und %2 % Trend pro Jahr, "
            "gefundene Coins werden gehalten, und außer Strom und Hardware fallen keine Kosten "
            "an (im Pool zusätzlich %3 % Poolgebühr).")
            .arg(percent(inputs.volatility), percent(inputs.drift), percent(inputs.pool_fee));

    solo_quantiles_->setText(model_.solo_quantiles);
    pool_quantiles_->setText(model_.pool_quantiles);
    assumptions_->setText(model_.assumptions);
    for (QLabel* label : {solo_quantiles_, pool_quantiles_, assumptions_}) label->show();
    plot_->updateGeometry();
    plot_->update();
}

double ProfitOddsChart::probability_at(MiningMode mode, int day) const {
    const auto& curve = mode == MiningMode::solo ? solo_curve_ : pool_curve_;
    if (day < 1 || static_cast<std::size_t>(day) > curve.size()) return 0.0;
    return curve[static_cast<std::size_t>(day - 1)];
}

QString ProfitOddsChart::hover_text_for(MiningMode mode, int day) const {
    return QStringLiteral("%1: %2 Wahrscheinlichkeit, am Tag %3 im Plus zu sein")
        .arg(mode_name(mode), probability_percent_text(number_, probability_at(mode, day)),
             number_(day, 0));
}

void ProfitOddsChart::set_hover_day(int day) {
    hover_day_ = model_.empty ? 0 : day;
    model_.hover_text = hover_day_ > 0
                            ? hover_text_for(MiningMode::solo, hover_day_) + QLatin1Char('\n') +
                                  hover_text_for(MiningMode::pool, hover_day_)
                            : QString();
    plot_->update();
}

ProfitOddsPlot::ProfitOddsPlot(ProfitOddsChart& chart) : QWidget(&chart), chart_(chart) {
    setObjectName(QStringLiteral("profit_odds_plot"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize ProfitOddsPlot::sizeHint() const { return {560, 280}; }
QSize ProfitOddsPlot::minimumSizeHint() const {
    // Wide enough that the rows above the plot are never cut.
    const QFontMetrics fm(font());
    const ProfitOddsChartModel& model = chart_.model();
    int widest = 0;
    for (const QString* text : {&model.solo_label, &model.pool_label, &model.horizon_label})
        widest = std::max(widest, fm.horizontalAdvance(*text));
    return {std::max(380, plot_rect().left() + 24 + widest + 8), 230};
}

QRect ProfitOddsPlot::plot_rect() const {
    const QFontMetrics fm(font());
    const int line = fm.height();
    const int left = fm.height() + fm.horizontalAdvance(QStringLiteral("100 %")) + 18;
    const int top = 3 * (line + 2) + 10;  // a row for each mode and one for the horizon
    const int bottom = 2 * line + 14;
    const int right = fm.horizontalAdvance(chart_.model().tick_labels.empty()
                                               ? QString()
                                               : chart_.model().tick_labels.back()) /
                          2 +
                      8;
    return QRect(left, top, std::max(10, width() - left - right),
                 std::max(10, height() - top - bottom));
}

int ProfitOddsPlot::x_for_day(double day) const {
    const QRect plot = plot_rect();
    const int horizon = std::max(1, chart_.model().horizon_days);
    return plot.left() + static_cast<int>(std::lround(day / horizon * plot.width()));
}

int ProfitOddsPlot::y_for_probability(double probability) const {
    const QRect plot = plot_rect();
    return plot.bottom() - static_cast<int>(std::lround(probability * plot.height()));
}

int ProfitOddsPlot::day_at_x(int x) const {
    const ProfitOddsChartModel& model = chart_.model();
    if (model.empty) return 0;
    const QRect plot = plot_rect();
    if (x < plot.left() || x > plot.right() + 1) return 0;
    const double day = static_cast<double>(x - plot.left()) / plot.width() * model.horizon_days;
    return std::clamp(static_cast<int>(std::lround(day)), 1, model.horizon_days);
}

void ProfitOddsPlot::mouseMoveEvent(QMouseEvent* event) {
    chart_.set_hover_day(day_at_x(static_cast<int>(event->position().x())));
    QWidget::mouseMoveEvent(event);
}

void ProfitOddsPlot::leaveEvent(QEvent* event) {
    chart_.set_hover_day(0);
    QWidget::leaveEvent(event);
}

void ProfitOddsPlot::paintEvent(QPaintEvent*) {
    const ProfitOddsChartModel& model = chart_.model();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics fm(font());
    if (model.empty) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         model.empty_text);
        return;
    }
    const QRect plot = plot_rect();
    const QColor text_colour = palette().color(QPalette::Text);

    // Grid and axes: probability every 25 %, days at the ticks; the even odds dashed.
    draw_probability_axes(painter, fm,
                          {plot, model.ticks, model.tick_labels, QStringLiteral("Tag"),
                           QStringLiteral("im Plus"), [this](double day) { return x_for_day(day); },
                           [this](double p) { return y_for_probability(p); }},
                          GRID_COLOUR, text_colour, width());
    painter.setPen(QPen(text_colour, 1, Qt::DashLine));
    painter.drawLine(plot.left(), y_for_probability(0.5), plot.right(), y_for_probability(0.5));

    // The horizon at the right end of the axis.
    painter.setPen(QPen(HORIZON_COLOUR, 1, Qt::DashLine));
    painter.drawLine(x_for_day(model.horizon_days), plot.top(), x_for_day(model.horizon_days),
                     plot.bottom());

    // The curves, one point a day from day 1.
    for (const MiningMode mode : {MiningMode::pool, MiningMode::solo}) {
        QPainterPath curve;
        for (int day = 1; day <= model.horizon_days; ++day) {
            const QPointF point(x_for_day(day),
                                y_for_probability(chart_.probability_at(mode, day)));
            if (day == 1)
                curve.moveTo(point);
            else
                curve.lineTo(point);
        }
        painter.setPen(QPen(mode_colour(mode), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(curve);
    }

    // Marks: a dashed line down from each 50 % crossing, a dot on every mark.
    for (const ProfitOddsMark& mark : model.marks) {
        const int x = x_for_day(mark.day);
        const int y = y_for_probability(mark.probability);
        const QColor colour =
            mark.kind == ProfitOddsMark::Kind::Horizon ? HORIZON_COLOUR : mode_colour(mark.mode);
        if (mark.kind == ProfitOddsMark::Kind::BreakEven) {
            painter.setPen(QPen(colour, 1, Qt::DashLine));
            painter.drawLine(x, y, x, plot.bottom());
        }
        painter.setPen(QPen(mode_colour(mark.mode), 1));
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(x, y), 4.0, 4.0);
    }
    painter.setBrush(Qt::NoBrush);

    // Above the plot a row per mode, its line sample doubling as the legend, and the horizon's.
    const struct {
        const QString& text;
        QColor colour;
        bool sample;
    } rows[] = {{model.solo_label, SOLO_COLOUR, true},
                {model.pool_label, POOL_COLOUR, true},
                {model.horizon_label, HORIZON_COLOUR, false}};
    int row_top = 4;
    for (const auto& row : rows) {
        const int middle = row_top + fm.height() / 2;
        int left = plot.left();
        if (row.sample) {
            painter.setPen(QPen(row.colour, 2));
            painter.drawLine(left, middle, left + 18, middle);
        } else {
            painter.setPen(QPen(row.colour, 1, Qt::DashLine));
            painter.drawLine(left + 9, row_top + 1, left + 9, row_top + fm.height() - 1);
        }
        left += 24;
        painter.setPen(row.colour);
        painter.drawText(QRect(left, row_top, width() - left - 4, fm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         fm.elidedText(row.text, Qt::ElideRight, width() - left - 4));
        row_top += fm.height() + 2;
    }

    // Hover: a line at the pointer and both sentences in a box inside the plot.
    if (chart_.hover_day_ > 0 && !model.hover_text.isEmpty()) {
        const int x = x_for_day(chart_.hover_day_);
        painter.setPen(QPen(text_colour, 1, Qt::DotLine));
        painter.drawLine(x, plot.top(), x, plot.bottom());
        const QRect text =
            fm.boundingRect(QRect(0, 0, plot.width() - 16, 1000), Qt::AlignLeft, model.hover_text);
        const int w = text.width() + 12;
        const int h = text.height() + 8;
        int left = x + 8;
        if (left + w > plot.right()) left = std::max(plot.left() + 2, x - 8 - w);
        // Low in the plot while the curves are high, high while they are low.
        const bool high = chart_.probability_at(MiningMode::solo, chart_.hover_day_) < 0.5 &&
                          chart_.probability_at(MiningMode::pool, chart_.hover_day_) < 0.5;
        const int top = high ? plot.top() + 6 : plot.bottom() - h - 6;
        const QRect box(left, top, w, h);
        // Dark text on the pale box whatever the theme's text colour.
        painter.setPen(Qt::black);
        painter.setBrush(HOVER_BACKGROUND);
        painter.drawRect(box);
        painter.drawText(box.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignVCenter,
                         model.hover_text);
    }
}

}  // namespace tarvelo::gui
