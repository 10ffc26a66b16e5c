#include "gui/widgets/profit_odds_grid.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvelo::gui {

namespace {

constexpr int LAST = PROFIT_ODDS_GRID_SIZE - 1;
constexpr int OWN = PROFIT_ODDS_GRID_OWN_INDEX;
const QColor HOVER_BACKGROUND(0xff, 0xff, 0xe1);

// Red for a loss, blue for a profit, pale in between: readable with the common colour-vision
// deficiencies, unlike red against green.
QColor colour_for(double probability) {
    static const QColor stops[] = {QColor(0xb2, 0x18, 0x2b), QColor(0xef, 0x8a, 0x62),
                                   QColor(0xf7, 0xf7, 0xf7), QColor(0x67, 0xa9, 0xcf),
                                   QColor(0x21, 0x66, 0xac)};
    const double position = std::clamp(probability, 0.0, 1.0) * 4.0;
    const int i = std::min(3, static_cast<int>(position));
    const double t = position - i;
    const auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(mix(stops[i].red(), stops[i + 1].red()),
                  mix(stops[i].green(), stops[i + 1].green()),
                  mix(stops[i].blue(), stops[i + 1].blue()));
}

QString cell_text(double probability) {
    const double percent = std::clamp(probability, 0.0, 1.0) * 100.0;
    const long rounded = std::lround(percent);
    if (percent > 0.0 && rounded == 0) return QStringLiteral("<1");
    if (percent < 100.0 && rounded == 100) return QStringLiteral(">99");
    return QString::number(rounded);
}

// Two significant digits below one euro, cents up to a thousand, whole euros above.
int price_decimals(double price) {
    if (price >= 1000.0) return 0;
    if (price >= 1.0 || price <= 0.0) return 2;
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(price))), 2, 8);
}

}  // namespace

ProfitOddsGrid::ProfitOddsGrid(NumberText number, QWidget* parent)
    : QWidget(parent), number_(std::move(number)) {
    setObjectName(QStringLiteral("profit_odds_grid"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Gewinnchance nach Kurs und Strompreis"), this);
    title->setObjectName(QStringLiteral("profit_odds_grid_title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    plot_ = new ProfitOddsGridPlot(*this);
    layout->addWidget(plot_, 1);
    legend_ = new QLabel(this);
    legend_->setObjectName(QStringLiteral("profit_odds_grid_legend"));
    legend_->setWordWrap(true);
    legend_->setTextFormat(Qt::PlainText);
    layout->addWidget(legend_);
    clear(
        QStringLiteral("Die Gewinnchance nach Kurs und Strompreis erscheint nach einer "
                       "Berechnung."));
}

void ProfitOddsGrid::clear(const QString& message) {
    model_ = ProfitOddsGridModel{};
    model_.empty_text = message;
    hover_row_ = hover_column_ = -1;
    legend_->clear();
    legend_->hide();
    plot_->update();
}

void ProfitOddsGrid::set_grid(const ProfitOddsGridResult& grid, double electricity_eur_per_kwh) {
    const bool valid = std::isfinite(electricity_eur_per_kwh) && electricity_eur_per_kwh >= 0.0 &&
                       std::all_of(grid.solo_probability.begin(), grid.solo_probability.end(),
                                   [](const auto& row) {
                                       return std::all_of(row.begin(), row.end(), [](double p) {
                                           return p >= 0.0 && p <= 1.0;
                                       });
                                   });
    if (!valid) {
        clear(
            QStringLiteral("Die Gewinnchance nach Kurs und Strompreis ist für diese Eingaben "
                           "nicht berechenbar."));
        return;
    }
    clear(QString());
    model_.empty = false;
    const QString horizon = number_(grid.horizon_days, 0);
    // The rows' prices per kWh: cents are too coarse for very cheap electricity.
    const int kwh_decimals = electricity_eur_per_kwh * 2.0 / LAST < 0.01 ? 3 : 2;
    for (int column = 0; column <= LAST; ++column) {
        const double price = grid.price_eur * grid.price_factors[column];
        model_.x_tick_labels[column] = number_(price, price_decimals(price));
    }
    for (int row = 0; row <= LAST; ++row)
        model_.y_tick_labels[row] =
            number_(electricity_eur_per_kwh * grid.electricity_factors[row], kwh_decimals);
    for (int row = 0; row <= LAST; ++row) {
        for (int column = 0; column <= LAST; ++column) {
            ProfitOddsCell& cell = model_.cells[row][column];
            cell.price_eur = grid.price_eur * grid.price_factors[column];
            cell.electricity_eur_per_kwh = electricity_eur_per_kwh * grid.electricity_factors[row];
            cell.probability = grid.solo_probability[row][column];
            cell.text = cell_text(cell.probability);
            cell.colour = colour_for(cell.probability);
            const bool own = row == OWN && column == OWN;
            cell.hover_text =
                QStringLiteral(
                    "%1Kurs %2 € (%3 × heute), Strom %4 €/kWh\nSolo: %5 "
                    "Wahrscheinlichkeit, am Tag %6 im Plus zu sein")
                    .arg(own ? QStringLiteral("Ihre Eingaben: ") : QString(),
                         model_.x_tick_labels[column], number_(grid.price_factors[column], 2),
                         model_.y_tick_labels[row],
                         probability_percent_text(number_, cell.probability), horizon);
        }
    }
    model_.x_title = QStringLiteral("Kurs je Coin in € (geometrisch, ¼ bis 4 × heute)");
    model_.y_title = QStringLiteral("Strompreis in €/kWh");
    model_.legend = QStringLiteral(
                        "Zahlen und Farben: Wahrscheinlichkeit in %, solo nach %1 Tagen "
                        "im Plus zu sein. Umrandet: der heutige Kurs und Ihr "
                        "Strompreis.")
                        .arg(horizon);
    legend_->setText(model_.legend);
    legend_->show();
    plot_->update();
}

void ProfitOddsGrid::set_hover_cell(int row, int column) {
    if (model_.empty || row < 0 || column < 0) {
        hover_row_ = hover_column_ = -1;
        model_.hover_text.clear();
    } else {
        hover_row_ = row;
        hover_column_ = column;
        model_.hover_text = model_.cells[row][column].hover_text;
    }
    plot_->update();
}

ProfitOddsGridPlot::ProfitOddsGridPlot(ProfitOddsGrid& grid) : QWidget(&grid), grid_(grid) {
    setObjectName(QStringLiteral("profit_odds_grid_plot"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize ProfitOddsGridPlot::sizeHint() const { return {440, 300}; }
QSize ProfitOddsGridPlot::minimumSizeHint() const { return {340, 250}; }

QRect ProfitOddsGridPlot::grid_rect() const {
    const ProfitOddsGridModel& model = grid_.model();
    const QFontMetrics fm(font());
    int label_width = 0;
    for (const QString& label : model.y_tick_labels)
        label_width = std::max(label_width, fm.horizontalAdvance(label));
    const int left = fm.height() + label_width + 14;
    const int right = fm.horizontalAdvance(model.x_tick_labels[LAST]) / 2 + 6;
    const int top = 6;
    const int bottom = 2 * fm.height() + 14;
    return QRect(left, top, std::max(PROFIT_ODDS_GRID_SIZE, width() - left - right),
                 std::max(PROFIT_ODDS_GRID_SIZE, height() - top - bottom));
}

QRect ProfitOddsGridPlot::cell_rect(int row, int column) const {
    const QRect area = grid_rect();
    const auto edge = [](int start, int length, int i) {
        return start + static_cast<int>(
                           std::lround(static_cast<double>(length) * i / PROFIT_ODDS_GRID_SIZE));
    };
    const int left = edge(area.left(), area.width(), column);
    const int right = edge(area.left(), area.width(), column + 1);
    // Row 0 at the bottom, so cheaper electricity sits lower as on any axis.
    const int bottom = edge(area.top(), area.height(), PROFIT_ODDS_GRID_SIZE - row);
    const int top = edge(area.top(), area.height(), PROFIT_ODDS_GRID_SIZE - row - 1);
    return QRect(left, top, right - left, bottom - top);
}

QPoint ProfitOddsGridPlot::cell_centre(int row, int column) const {
    return cell_rect(row, column).center();
}

void ProfitOddsGridPlot::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    int hit_row = -1, hit_column = -1;
    if (!grid_.model().empty && grid_rect().contains(point)) {
        for (int row = 0; row <= LAST; ++row)
            for (int column = 0; column <= LAST; ++column)
                if (cell_rect(row, column).contains(point)) {
                    hit_row = row;
                    hit_column = column;
                }
    }
    grid_.set_hover_cell(hit_row, hit_column);
    QWidget::mouseMoveEvent(event);
}

void ProfitOddsGridPlot::leaveEvent(QEvent* event) {
    grid_.set_hover_cell(-1, -1);
    QWidget::leaveEvent(event);
}

void ProfitOddsGridPlot::paintEvent(QPaintEvent*) {
    const ProfitOddsGridModel& model = grid_.model();
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics fm(font());
    if (model.empty) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         model.empty_text);
        return;
    }
    const QRect area = grid_rect();
    const QColor text_colour = palette().color(QPalette::Text);

    // Cells, with their number where it fits.
    int widest = 0;
    for (const auto& row : model.cells)
        for (const auto& cell : row) widest = std::max(widest, fm.horizontalAdvance(cell.text));
    const bool numbers =
        cell_rect(0, 0).width() >= widest + 4 && cell_rect(0, 0).height() >= fm.height();
    for (int row = 0; row <= LAST; ++row) {
        for (int column = 0; column <= LAST; ++column) {
            const ProfitOddsCell& cell = model.cells[row][column];
            const QRect box = cell_rect(row, column);
            painter.fillRect(box, cell.colour);
            if (numbers) {
                painter.setPen(cell.colour.lightnessF() < 0.55 ? Qt::white : Qt::black);
                painter.drawText(box, Qt::AlignCenter, cell.text);
            }
        }
    }
    // The user's cell, and the hovered one.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(text_colour, 3));
    painter.drawRect(cell_rect(model.own_row, model.own_column).adjusted(1, 1, -2, -2));
    painter.setPen(QPen(text_colour, 1));
    painter.drawRect(area.adjusted(0, 0, -1, -1));

    // Axes: a label per column and row where there is room, always at both ends and today's.
    painter.setPen(text_colour);
    int widest_x = 0;
    for (const QString& label : model.x_tick_labels)
        widest_x = std::max(widest_x, fm.horizontalAdvance(label));
    const int column_width = area.width() / PROFIT_ODDS_GRID_SIZE;
    const int x_every = column_width >= widest_x + 8 ? 1 : 5;
    for (int column = 0; column <= LAST; column += x_every) {
        const QRect box = cell_rect(0, column);
        const QString& label = model.x_tick_labels[column];
        const int w = fm.horizontalAdvance(label);
        const int left = std::clamp(box.center().x() - w / 2, 0, width() - w);
        painter.drawLine(box.center().x(), area.bottom(), box.center().x(), area.bottom() + 3);
        painter.drawText(left, area.bottom() + 5 + fm.ascent(), label);
    }
    const int y_every = area.height() / PROFIT_ODDS_GRID_SIZE >= fm.height() ? 1 : 5;
    for (int row = 0; row <= LAST; row += y_every) {
        const QRect box = cell_rect(row, 0);
        painter.drawText(QRect(0, box.center().y() - fm.height() / 2, area.left() - 6, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, model.y_tick_labels[row]);
    }
    painter.drawText(QRect(0, area.bottom() + fm.height() + 9, width(), fm.height()),
                     Qt::AlignHCenter, model.x_title);
    painter.save();
    painter.translate(2 + fm.ascent(), area.center().y());
    painter.rotate(-90);
    painter.drawText(-fm.horizontalAdvance(model.y_title) / 2, 0, model.y_title);
    painter.restore();

    // Hover: frame the cell and show its text in a box beside it, inside the widget.
    if (grid_.hover_row_ >= 0 && !model.hover_text.isEmpty()) {
        const QRect cell = cell_rect(grid_.hover_row_, grid_.hover_column_);
        painter.setPen(QPen(text_colour, 1, Qt::DashLine));
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        const QRect text =
            fm.boundingRect(QRect(0, 0, width() - 16, 1000), Qt::AlignLeft, model.hover_text);
        const int w = text.width() + 12;
        const int h = text.height() + 8;
        int left = std::clamp(cell.center().x() - w / 2, 2, std::max(2, width() - w - 2));
        int top = cell.top() - h - 4;
        if (top < 2) top = cell.bottom() + 4;
        painter.setPen(Qt::black);  // on the pale box whatever the theme
        painter.setBrush(HOVER_BACKGROUND);
        painter.drawRect(QRect(left, top, w, h));
        painter.drawText(QRect(left + 6, top + 4, w - 12, h - 8), Qt::AlignLeft | Qt::AlignVCenter,
                         model.hover_text);
    }
}

}  // namespace tarvelo::gui
