#pragma once

#include "core/profit_odds.h"
#include "gui/widgets/profit_odds_chart.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>

class QLabel;

namespace tarvelo::gui {

struct ProfitOddsCell {
    double price_eur = 0.0;
    double electricity_eur_per_kwh = 0.0;
    double probability = 0.0;  // solo, in profit at the horizon
    QString text;              // drawn in the cell when it fits: "23", "<1", ">99"
    QString hover_text;
    QColor colour;
};

// What the grid shows; tests read this back instead of pixels.
struct ProfitOddsGridModel {
    bool empty = true;
    QString empty_text;
    // cells[row][column]: row 0 is free electricity (drawn at the bottom), column 0 a quarter of
    // today's price (drawn on the left).
    std::array<std::array<ProfitOddsCell, PROFIT_ODDS_GRID_SIZE>, PROFIT_ODDS_GRID_SIZE> cells;
    int own_row = PROFIT_ODDS_GRID_OWN_INDEX, own_column = PROFIT_ODDS_GRID_OWN_INDEX;
    QString x_title, y_title;
    std::array<QString, PROFIT_ODDS_GRID_SIZE> x_tick_labels, y_tick_labels;
    QString legend;      // under the grid: what colour, numbers and frame mean
    QString hover_text;  // of the cell under the pointer, empty elsewhere
};

class ProfitOddsGridPlot;

// "Gewinnchance nach Kurs und Strompreis": the solo probability of profit at the horizon for
// prices from a quarter to four times today's (geometric) and electricity prices from zero to
// twice the user's, the user's own cell framed, the number on hover.
class ProfitOddsGrid : public QWidget {
  public:
    explicit ProfitOddsGrid(NumberText number, QWidget* parent = nullptr);

    // `grid` from profit_odds_grid, computed off the GUI thread; the user's electricity price per
    // kWh labels the rows (the grid itself counts euros per day).
    void set_grid(const ProfitOddsGridResult& grid, double electricity_eur_per_kwh);
    void clear(const QString& message);

    const ProfitOddsGridModel& model() const { return model_; }
    ProfitOddsGridPlot* plot() const { return plot_; }

  private:
    friend class ProfitOddsGridPlot;
    void set_hover_cell(int row, int column);  // −1: none

    NumberText number_;
    ProfitOddsGridModel model_;
    int hover_row_ = -1, hover_column_ = -1;
    ProfitOddsGridPlot* plot_ = nullptr;
    QLabel* legend_ = nullptr;
};

// The grid's painted part.
class ProfitOddsGridPlot : public QWidget {
  public:
    explicit ProfitOddsGridPlot(ProfitOddsGrid& grid);

    // The centre of a cell in widget coordinates, for tests that point at one.
    QPoint cell_centre(int row, int column) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QRect grid_rect() const;
    QRect cell_rect(int row, int column) const;

    ProfitOddsGrid& grid_;
};

}  // namespace tarvelo::gui
