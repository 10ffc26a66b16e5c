#include "gui/widgets/profit_odds_chart.h"
#include "gui/widgets/profit_odds_grid.h"

#include "windows_test_support.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tarvelo::gui {
namespace {

using test::german_number;
using test::gui_app;

QString percent(double probability) { return probability_percent_text(german_number, probability); }

QString euros(double value) {
    return german_number(value, std::abs(value) >= 1000.0 ? 0 : 2) + QStringLiteral("\u00a0€");
}

struct Case {
    const char* name;
    double hashrate_hs, network_hs, block_time_s, reward, price_eur;
    double watts, eur_per_kwh, hardware_net_eur;
    double volatility;
    int horizon;
};

// A strong Monero rig on cheap electricity; one ASIC against the Bitcoin network, which pays only
// in the rare year it finds a block; and a small Monero rig whose steady pool income beats
// waiting for whole blocks.
const Case MONERO{"monero", 6.0e4, 5.0e9, 120.0, 0.6, 150.0, 150.0, 0.15, 0.0, 0.6, 365};
const Case BITCOIN{"bitcoin", 1.0e14, 7.0e20, 600.0, 3.125, 90000.0,
                   3250.0,    0.30,   1000.0, 0.5,   365};
const Case POOL_DOMINANT{"pool", 1.4e4, 5.0e9, 120.0, 0.6, 150.0, 40.0, 0.10, 0.0, 0.3, 365};

ProfitOddsInputs inputs_for(const Case& c) {
    ProfitOddsInputs in;
    in.blocks_per_day = c.hashrate_hs / c.network_hs * (86400.0 / c.block_time_s);
    in.block_reward_coin = c.reward;
    in.price_eur = c.price_eur;
    in.electricity_eur_per_day = c.watts * 24.0 / 1000.0 * c.eur_per_kwh;
    in.hardware_net_cost_eur = c.hardware_net_eur;
    in.volatility = c.volatility;
    in.horizon_days = c.horizon;
    return in;
}

const ProfitOddsMark* find_mark(const ProfitOddsChart& chart, ProfitOddsMark::Kind kind,
                                MiningMode mode) {
    for (const auto& m : chart.model().marks)
        if (m.kind == kind && m.mode == mode) return &m;
    return nullptr;
}

QString label_text(const QWidget& parent, const char* name) {
    const auto* label = parent.findChild<QLabel*>(QString::fromUtf8(name));
    return label && label->isVisibleTo(&parent) ? label->text() : QStringLiteral("<hidden>");
}

TEST(ProfitOddsWidgetsTest, PercentTextKeepsSmallChancesVisible) {
    const struct {
        double probability;
        const char* text;
    } cases[] = {
        {0.0, "0 %"},
        {1.0, "100 %"},
        {0.23, "23 %"},
        {0.5, "50 %"},
        {0.0049, "0,49 %"},
        {0.000012, "0,0012 %"},
        {1.00001e-7, "0,00001 %"},
        {0.995, "99,5 %"},
        {0.9997, "99,97 %"},
        {1e-10, "unter 0,000001 %"},
        {1 - 1e-10, "über 99,999999 %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent(c.probability), QString::fromUtf8(c.text)) << c.probability;
}

TEST(ProfitOddsWidgetsTest, ChartMarksQuantilesAndAssumptionsForThreeCases) {
    gui_app();
    ProfitOddsChart chart(german_number);
    chart.resize(640, 470);
    EXPECT_TRUE(chart.model().empty);
    EXPECT_EQ(label_text(chart, "profit_odds_title"), QStringLiteral("Gewinnchance"));

    for (const Case* c : {&MONERO, &BITCOIN, &POOL_DOMINANT}) {
        SCOPED_TRACE(c->name);
        const ProfitOddsInputs in = inputs_for(*c);
        const ProfitOdds odds = calculate_profit_odds(in);
        chart.set_odds(odds, in);
        const ProfitOddsChartModel& model = chart.model();
        ASSERT_FALSE(model.empty);
        EXPECT_EQ(model.horizon_days, c->horizon);
        ASSERT_GE(model.ticks.size(), 3u);
        EXPECT_EQ(model.ticks.front(), 0.0);
        EXPECT_LE(model.ticks.back(), c->horizon);

        for (const MiningMode mode : {MiningMode::solo, MiningMode::pool}) {
            const ModeOdds& m = mode == MiningMode::solo ? odds.solo : odds.pool;
            const QString name =
                mode == MiningMode::solo ? QStringLiteral("Solo") : QStringLiteral("Pool");
            const ProfitOddsMark* horizon = find_mark(chart, ProfitOddsMark::Kind::Horizon, mode);
            ASSERT_NE(horizon, nullptr);
            EXPECT_EQ(horizon->day, c->horizon);
            EXPECT_EQ(horizon->probability, m.probability_profit_at_horizon);

            // The 50 % mark sits on the first day above one half, and only inside the horizon.
            const ProfitOddsMark* even = find_mark(chart, ProfitOddsMark::Kind::BreakEven, mode);
            QString expected_label = name + QStringLiteral(": eher im Plus als im Minus ");
            if (m.break_even_day && *m.break_even_day <= c->horizon) {
                const int day = *m.break_even_day;
                ASSERT_NE(even, nullptr);
                EXPECT_EQ(even->day, day);
                EXPECT_EQ(even->probability, chart.probability_at(mode, day));
                EXPECT_GT(even->probability, 0.5);
                if (day > 1) {
                    EXPECT_LE(chart.probability_at(mode, day - 1), 0.5);
                }
                expected_label += QStringLiteral("ab Tag ") + german_number(day, 0);
            } else {
                EXPECT_EQ(even, nullptr);
                expected_label += m.break_even_day
                                      ? QStringLiteral("erst ab Tag %1, nach dem Zeitraum")
                                            .arg(german_number(*m.break_even_day, 0))
                                      : QStringLiteral("nicht innerhalb von 10 Jahren");
            }
            EXPECT_EQ(mode == MiningMode::solo ? model.solo_label : model.pool_label,
                      expected_label);

            const QString quantiles = name + QStringLiteral(", Ergebnis nach 365 Tagen: Median ") +
                                      euros(m.net_eur_p50) +
                                      QStringLiteral(", mit 90 % Wahrscheinlichkeit zwischen ") +
                                      euros(m.net_eur_p05) + QStringLiteral(" (5\u00a0%) und ") +
                                      euros(m.net_eur_p95) + QStringLiteral(" (95\u00a0%)");
            EXPECT_EQ(mode == MiningMode::solo ? model.solo_quantiles : model.pool_quantiles,
                      quantiles);
            EXPECT_EQ(label_text(chart, mode == MiningMode::solo ? "profit_odds_solo_quantiles"
                                                                 : "profit_odds_pool_quantiles"),
                      quantiles);
        }
        EXPECT_EQ(model.horizon_label,
                  QStringLiteral("Zeitraum 365 Tage: im Plus solo %1, im Pool %2")
                      .arg(percent(odds.solo.probability_profit_at_horizon),
                           percent(odds.pool.probability_profit_at_horizon)));
        const QString swing = german_number(c->volatility * 100, 0);
        EXPECT_EQ(label_text(chart, "profit_odds_assumptions"),
                  QStringLiteral("Modellrechnung, keine Anlageberatung: Blöcke werden zufällig "
                                 "(Poisson) gefunden, der Kurs folgt einem Zufallspfad mit ") +
                      swing +
                      QStringLiteral(" % Schwankung und 0 % Trend pro Jahr, gefundene Coins "
                                     "werden gehalten, und außer Strom und Hardware fallen keine "
                                     "Kosten an (im Pool zusätzlich 1 % Poolgebühr)."));
        // The rows above the plot fit at the smallest size the layout may give it.
        const QFontMetrics fm(chart.plot()->font());
        for (const QString* row : {&model.solo_label, &model.pool_label, &model.horizon_label})
            EXPECT_GT(chart.plot()->minimumSizeHint().width(), fm.horizontalAdvance(*row) + 24);
        test::save_screenshot(chart,
                              QStringLiteral("profit_odds_chart_") + QString::fromUtf8(c->name));
    }

    // What each case is meant to show.
    const ProfitOdds bitcoin = calculate_profit_odds(inputs_for(BITCOIN));
    EXPECT_LT(bitcoin.solo.probability_profit_at_horizon, 0.02);
    EXPECT_FALSE(bitcoin.solo.break_even_day.has_value());
    const ProfitOdds pool = calculate_profit_odds(inputs_for(POOL_DOMINANT));
    EXPECT_GT(pool.pool.probability_profit_at_horizon,
              pool.solo.probability_profit_at_horizon + 0.2);

    chart.clear(
        QStringLiteral("Die Gewinnchance ist für eigene Coins ohne Schwankung nicht "
                       "berechenbar."));
    EXPECT_TRUE(chart.model().empty);
    EXPECT_TRUE(chart.model().marks.empty());
    EXPECT_EQ(chart.probability_at(MiningMode::solo, 10), 0.0);
    EXPECT_EQ(label_text(chart, "profit_odds_solo_quantiles"), QStringLiteral("<hidden>"));
    test::save_screenshot(chart, QStringLiteral("profit_odds_chart_empty"));

    // A result that does not fit its inputs is never drawn half.
    const ProfitOddsInputs in = inputs_for(MONERO);
    ProfitOdds short_curve = calculate_profit_odds(in);
    short_curve.pool.curve.pop_back();
    chart.set_odds(short_curve, in);
    EXPECT_TRUE(chart.model().empty);
    ProfitOdds not_a_number = calculate_profit_odds(in);
    not_a_number.solo.curve[100] = std::nan("");
    chart.set_odds(not_a_number, in);
    EXPECT_TRUE(chart.model().empty);
    EXPECT_EQ(percent(std::nan("")), QStringLiteral("nicht berechenbar"));
    EXPECT_EQ(chart.model().empty_text,
              QStringLiteral("Die Gewinnchance ist für diese Eingaben nicht berechenbar."));
}

TEST(ProfitOddsWidgetsTest, HoverSaysEachModesChanceForTheDayUnderThePointer) {
    gui_app();
    ProfitOddsChart chart(german_number);
    chart.resize(640, 470);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));

    // No costs and no swings: solo is in profit exactly once a block is found, so its chance on
    // day 180 is 1 − e^(−180·λ) = 23 % for this λ; the pool is in profit from the first day.
    ProfitOddsInputs in;
    in.blocks_per_day = -std::log(0.77) / 180.0;
    in.block_reward_coin = 1.0;
    in.price_eur = 100.0;
    in.horizon_days = 600;
    chart.set_odds(calculate_profit_odds(in), in);
    EXPECT_EQ(chart.hover_text_for(MiningMode::solo, 180),
              QStringLiteral("Solo: 23 % Wahrscheinlichkeit, am Tag 180 im Plus zu sein"));
    EXPECT_EQ(chart.hover_text_for(MiningMode::pool, 180),
              QStringLiteral("Pool: 100 % Wahrscheinlichkeit, am Tag 180 im Plus zu sein"));

    ProfitOddsPlot* plot = chart.plot();
    const int x = plot->x_for_day(180);
    EXPECT_EQ(plot->day_at_x(x), 180);
    QTest::mouseMove(plot, QPoint(x, plot->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chart.model().hover_text.isEmpty(); }, 5000));
    EXPECT_EQ(chart.model().hover_text,
              QStringLiteral("Solo: 23 % Wahrscheinlichkeit, am Tag 180 im Plus zu sein\n"
                             "Pool: 100 % Wahrscheinlichkeit, am Tag 180 im Plus zu sein"));
    test::save_screenshot(chart, QStringLiteral("profit_odds_chart_hover"));
    EXPECT_EQ(plot->day_at_x(0), 0);  // on the percent labels, not the plot
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(plot, &leave);
    EXPECT_TRUE(chart.model().hover_text.isEmpty());

    // The break-even mark of the solo curve: the first day above one half.
    const ProfitOddsMark* even = nullptr;
    for (const auto& m : chart.model().marks)
        if (m.kind == ProfitOddsMark::Kind::BreakEven && m.mode == MiningMode::solo) even = &m;
    ASSERT_NE(even, nullptr);
    EXPECT_EQ(even->day, 478);  // ⌈180 · ln 2 / ln(1/0.77)⌉ = ⌈477,4⌉
    EXPECT_EQ(chart.model().pool_label, QStringLiteral("Pool: eher im Plus als im Minus ab Tag 1"));

    // A break-even after the horizon is named, not marked.
    in.horizon_days = 200;
    chart.set_odds(calculate_profit_odds(in), in);
    EXPECT_EQ(chart.model().solo_label,
              QStringLiteral("Solo: eher im Plus als im Minus erst ab Tag 478, nach dem Zeitraum"));
}

TEST(ProfitOddsWidgetsTest, GridShowsTheSoloChanceOverPriceAndElectricity) {
    gui_app();
    ProfitOddsGrid widget(german_number);
    widget.resize(470, 400);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    EXPECT_TRUE(widget.model().empty);
    EXPECT_EQ(label_text(widget, "profit_odds_grid_title"),
              QStringLiteral("Gewinnchance nach Kurs und Strompreis"));

    for (const Case* c : {&MONERO, &BITCOIN}) {
        SCOPED_TRACE(c->name);
        const ProfitOddsInputs in = inputs_for(*c);
        const ProfitOddsGridResult grid = profit_odds_grid(in);
        widget.set_grid(grid, c->eur_per_kwh);
        const ProfitOddsGridModel& model = widget.model();
        ASSERT_FALSE(model.empty);
        EXPECT_EQ(model.own_row, 5);
        EXPECT_EQ(model.own_column, 5);
        for (int row = 0; row < 11; ++row)
            for (int column = 0; column < 11; ++column) {
                const ProfitOddsCell& cell = model.cells[row][column];
                EXPECT_EQ(cell.probability, grid.solo_probability[row][column]);
                EXPECT_DOUBLE_EQ(cell.price_eur, c->price_eur * grid.price_factors[column]);
                EXPECT_DOUBLE_EQ(cell.electricity_eur_per_kwh, c->eur_per_kwh * row * 0.2);
                // Red below one half, blue above.
                if (cell.probability < 0.45) {
                    EXPECT_GT(cell.colour.red(), cell.colour.blue());
                } else if (cell.probability > 0.55) {
                    EXPECT_LT(cell.colour.red(), cell.colour.blue());
                }
            }
        // The framed cell is the calculation's own figure.
        const double own = calculate_profit_odds(in).solo.probability_profit_at_horizon;
        EXPECT_EQ(model.cells[5][5].probability, own);
        const QString price_text = german_number(c->price_eur, c->price_eur >= 1000 ? 0 : 2);
        EXPECT_EQ(model.cells[5][5].hover_text,
                  QStringLiteral("Ihre Eingaben: Kurs ") + price_text +
                      QStringLiteral(" € (1,00 × heute), Strom ") +
                      german_number(c->eur_per_kwh, 2) + QStringLiteral(" €/kWh\nSolo: ") +
                      percent(own) +
                      QStringLiteral(" Wahrscheinlichkeit, am Tag 365 im Plus zu sein"));
        EXPECT_EQ(model.x_tick_labels[5], price_text);
        EXPECT_EQ(model.x_tick_labels[0],
                  german_number(c->price_eur / 4, c->price_eur / 4 >= 1000 ? 0 : 2));
        EXPECT_EQ(model.x_tick_labels[10],
                  german_number(c->price_eur * 4, c->price_eur * 4 >= 1000 ? 0 : 2));
        EXPECT_EQ(model.y_tick_labels[0], QStringLiteral("0,00"));
        EXPECT_EQ(model.y_tick_labels[10], german_number(2 * c->eur_per_kwh, 2));
        EXPECT_EQ(model.x_title,
                  QStringLiteral("Kurs je Coin in € (geometrisch, ¼ bis 4 × heute)"));
        EXPECT_EQ(model.y_title, QStringLiteral("Strompreis in €/kWh"));
        EXPECT_EQ(
            label_text(widget, "profit_odds_grid_legend"),
            QStringLiteral("Zahlen und Farben: Wahrscheinlichkeit in %, solo nach 365 Tagen "
                           "im Plus zu sein. Umrandet: der heutige Kurs und Ihr Strompreis."));
        test::save_screenshot(widget,
                              QStringLiteral("profit_odds_grid_") + QString::fromUtf8(c->name));
    }

    // Hovering a cell shows its own text: here the cheapest electricity and four times the price.
    ProfitOddsGridPlot* plot = widget.plot();
    QTest::mouseMove(plot, plot->cell_centre(0, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widget.model().hover_text.isEmpty(); }, 5000));
    EXPECT_EQ(widget.model().hover_text, widget.model().cells[0][10].hover_text);
    EXPECT_TRUE(widget.model().hover_text.startsWith(
        QStringLiteral("Kurs 360.000 € (4,00 × heute), Strom 0,00 €/kWh\nSolo: ")));
    QTest::mouseMove(plot, plot->cell_centre(7, 2));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return widget.model().hover_text == widget.model().cells[7][2].hover_text; }, 5000));
    test::save_screenshot(widget, QStringLiteral("profit_odds_grid_hover"));
    QTest::mouseMove(plot, QPoint(2, 2));  // on the axis labels
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.model().hover_text.isEmpty(); }, 5000));

    // A grid with a value outside 0 … 1 is refused whole, never drawn in part.
    ProfitOddsGridResult broken = profit_odds_grid(inputs_for(MONERO));
    broken.solo_probability[3][4] = std::nan("");
    widget.set_grid(broken, MONERO.eur_per_kwh);
    EXPECT_TRUE(widget.model().empty);
    EXPECT_EQ(widget.model().empty_text,
              QStringLiteral("Die Gewinnchance nach Kurs und Strompreis ist für diese Eingaben "
                             "nicht berechenbar."));

    widget.clear(QStringLiteral("Die Gewinnchance konnte nicht berechnet werden."));
    EXPECT_TRUE(widget.model().empty);
    EXPECT_EQ(label_text(widget, "profit_odds_grid_legend"), QStringLiteral("<hidden>"));
}

// Both widgets side by side at the size the Kalkulation page gives them, for a look.
TEST(ProfitOddsWidgetsTest, ChartAndGridSideBySide) {
    gui_app();
    for (const Case* c : {&MONERO, &BITCOIN, &POOL_DOMINANT}) {
        QWidget page;
        auto* row = new QHBoxLayout(&page);
        auto* chart = new ProfitOddsChart(german_number, &page);
        auto* grid = new ProfitOddsGrid(german_number, &page);
        row->addWidget(chart, 3);
        row->addWidget(grid, 2);
        page.resize(1180, 500);
        const ProfitOddsInputs in = inputs_for(*c);
        chart->set_odds(calculate_profit_odds(in), in);
        grid->set_grid(profit_odds_grid(in), c->eur_per_kwh);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        EXPECT_FALSE(chart->model().empty);
        EXPECT_FALSE(grid->model().empty);
        test::save_screenshot(page, QStringLiteral("profit_odds_") + QString::fromUtf8(c->name) +
                                        QStringLiteral("_page"));
    }
}

}  // namespace
}  // namespace tarvelo::gui
