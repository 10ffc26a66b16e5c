#include "gui/widgets/odds_chart.h"

#include "common/german_numbers.h"

#include "windows_test_support.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvelo::gui {
namespace {

using test::german_duration;
using test::german_number;
using test::gui_app;

// The window's own formatters; the tests check against their own German writer.
OddsChartFormatters formatters() {
    return {[](double days) {
                return QString::fromStdString(format_duration_days(days, DurationStyle::Report));
            },
            [](double value, int decimals) {
                return QString::fromStdString(format_number(value, decimals));
            }};
}

MiningResult calculation(double hashrate_hs, int horizon_days) {
    const NetworkSnapshot monero{"Monero", "RandomX", 150.0, 5.0e9, 0.6, 120.0, "Test", ""};
    MiningInputs inputs{};
    inputs.miner_hashrate_hs = hashrate_hs;
    inputs.power_watts = 120.0;
    inputs.electricity_eur_per_kwh = 0.4055;
    inputs.horizon_days = horizon_days;
    return calculate_mining(monero, inputs);
}

const OddsMark& mark(const OddsChart& chart, OddsMark::Kind kind) {
    for (const auto& m : chart.model().marks)
        if (m.kind == kind) return m;
    throw std::logic_error("mark missing");
}

TEST(OddsChartTest, MarksSitAtMedianNinetyFiveAndHorizonForTwoCalculations) {
    gui_app();
    OddsChart chart(formatters());
    chart.resize(640, 280);
    EXPECT_TRUE(chart.model().empty);

    const struct {
        double hashrate;
        int horizon;
        const char* axis_title;
        const char* screenshot;
    } cases[] = {
        // T ≈ 57.9 days: the 95 % time (≈ 173 days) sets the axis beyond the 30-day horizon.
        {1.2e5, 30, "Zeit in Tagen", "odds_chart_days"},
        // A CPU at 5 kH/s: T ≈ 3.8 years, so the axis counts years and the horizon is far left.
        {5.0e3, 365, "Zeit in Jahren", "odds_chart_years"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenshot);
        const MiningResult result = calculation(c.hashrate, c.horizon);
        chart.set_result(result, c.horizon);
        const OddsChartModel& model = chart.model();
        ASSERT_FALSE(model.empty);
        const double t = result.expected_first_block_days;
        EXPECT_DOUBLE_EQ(model.expected_days, t);

        const OddsMark& median = mark(chart, OddsMark::Kind::Median);
        const OddsMark& p95 = mark(chart, OddsMark::Kind::Percentile95);
        const OddsMark& horizon = mark(chart, OddsMark::Kind::Horizon);
        EXPECT_NEAR(median.days, t * std::log(2.0), 1e-9 * t);
        EXPECT_NEAR(median.days, result.median_first_block_days, 1e-9 * t);
        EXPECT_NEAR(p95.days, result.percentile_95_first_block_days, 1e-9 * t);
        EXPECT_DOUBLE_EQ(horizon.days, c.horizon);
        EXPECT_DOUBLE_EQ(horizon.probability, result.probability_first_block_over_horizon);
        // Every mark lies on the drawn curve.
        for (const auto& m : model.marks)
            EXPECT_NEAR(chart.probability_at(m.days), m.probability, 1e-12);

        EXPECT_EQ(median.label, QStringLiteral("Median (50 %): ") +
                                    german_duration(result.median_first_block_days));
        EXPECT_EQ(p95.label, QStringLiteral("95 %: ") +
                                 german_duration(result.percentile_95_first_block_days));
        EXPECT_EQ(horizon.label,
                  QStringLiteral("Zeitraum (%1 Tage): %2 %")
                      .arg(german_number(c.horizon, 0),
                           german_number(result.probability_first_block_over_horizon * 100, 8)));

        EXPECT_GE(model.axis_days, std::max<double>(c.horizon, p95.days));
        EXPECT_LT(model.axis_days, 1.5 * std::max<double>(c.horizon, p95.days));
        EXPECT_EQ(model.axis_title, QString::fromUtf8(c.axis_title));
        ASSERT_GE(model.ticks.size(), 3u);
        EXPECT_EQ(model.ticks.front(), 0.0);
        EXPECT_DOUBLE_EQ(model.ticks.back(), model.axis_days);
        test::save_screenshot(chart, QString::fromUtf8(c.screenshot));
    }
}

TEST(OddsChartTest, HoverSaysTheChanceWithTheReportsDurationText) {
    gui_app();
    OddsChart chart(formatters());
    chart.resize(640, 280);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    const MiningResult result = calculation(1.2e5, 30);
    chart.set_result(result, 30);

    const double median = result.median_first_block_days;
    EXPECT_EQ(
        chart.hover_text_for(median),
        QStringLiteral("Mit 50,0 % Wahrscheinlichkeit innerhalb von ") + german_duration(median));
    // Tiny chances keep two significant digits instead of showing 0,0 %.
    const double early = result.expected_first_block_days * 2.5e-6;
    EXPECT_EQ(
        chart.hover_text_for(early),
        QStringLiteral("Mit 0,00025 % Wahrscheinlichkeit innerhalb von ") + german_duration(early));

    // Moving the pointer over the plot shows the line for the day under it.
    int x = 0;
    while (chart.days_at_x(x) < 0.0 && x < chart.width()) ++x;
    x += 200;
    QTest::mouseMove(&chart, QPoint(x, chart.height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chart.model().hover_text.isEmpty(); }, 5000));
    EXPECT_EQ(chart.model().hover_text, chart.hover_text_for(chart.days_at_x(x)));
    test::save_screenshot(chart, QStringLiteral("odds_chart_hover"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&chart, &leave);
    EXPECT_TRUE(chart.model().hover_text.isEmpty());
}

TEST(OddsChartTest, EmptyWithoutAFiniteWaitAndForHugeWaitsAShortAxis) {
    gui_app();
    OddsChart chart(formatters());
    chart.resize(640, 280);
    MiningResult none{};
    none.expected_first_block_days = INFINITY;
    chart.set_result(none, 30);
    EXPECT_TRUE(chart.model().empty);
    EXPECT_TRUE(chart.model().marks.empty());
    EXPECT_EQ(chart.probability_at(10.0), 0.0);
    EXPECT_EQ(chart.model().empty_text, QStringLiteral("Trefferchance: nicht berechenbar"));
    test::save_screenshot(chart, QStringLiteral("odds_chart_empty"));
    none.expected_first_block_days = std::numeric_limits<double>::max();  // 95 % time overflows
    none.median_first_block_days = none.expected_first_block_days * std::log(2.0);
    none.percentile_95_first_block_days = INFINITY;
    chart.set_result(none, 30);
    EXPECT_TRUE(chart.model().empty);

    // Bitcoin on a CPU: about 10^12 years. The axis title carries the power of ten.
    MiningResult huge{};
    huge.expected_first_block_days = 4.2e14;
    huge.median_first_block_days = 4.2e14 * std::log(2.0);
    huge.percentile_95_first_block_days = 4.2e14 * std::log(20.0);
    huge.probability_first_block_over_horizon = -std::expm1(-365 / 4.2e14);
    chart.set_result(huge, 365);
    EXPECT_EQ(chart.model().axis_title, QStringLiteral("Zeit in Jahren (× 10¹²)"));
    for (const QString& label : chart.model().tick_labels)
        EXPECT_LE(label.size(), 5) << label.toStdString();
    test::save_screenshot(chart, QStringLiteral("odds_chart_huge"));

    chart.clear();
    EXPECT_TRUE(chart.model().empty);
}

}  // namespace
}  // namespace tarvelo::gui
