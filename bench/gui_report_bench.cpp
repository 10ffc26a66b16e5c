// The GPU report table: 2,000 rows set and sorted by a column, and the width optimiser on 100
// rows, each against Qt's QStandardItemModel + QSortFilterProxyModel (and the view's own
// resizeColumnsToContents) for the same rows in the same run. Prints figures; asserts nothing.
#include "gui/report_view/gpu_report_table.h"
#include "gui/report_view/miner_comparison_table.h"

#include <QApplication>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int ROWS = 2000;
constexpr int SAMPLE_ROWS = 100;
constexpr int REPEATS = 7;

std::vector<tarvelo::GpuRankingEntry> entries(int count) {
    static constexpr std::array<const char*, 6> MODELS{
        "NVIDIA GeForce RTX 3070", "AMD Radeon RX 6800 XT",         "NVIDIA GeForce RTX 4090",
        "AMD Radeon RX 580",       "NVIDIA GeForce GTX 1660 Super", "Intel Arc A770"};
    static constexpr std::array<const char*, 4> ALGORITHMS{"KawPow", "Autolykos", "Ethash",
                                                           "kHeavyHash"};
    std::vector<tarvelo::GpuRankingEntry> out;
    for (int i = 0; i < count; ++i) {
        tarvelo::GpuRankingEntry e;
        e.name = std::string(MODELS[static_cast<std::size_t>(i) % MODELS.size()]) + " #" +
                 std::to_string(i);
        e.release = std::string(i % 3 == 0 ? "Oct " : "Mar ") + std::to_string(2016 + i % 9);
        e.best_performance = std::to_string(20 + (i * 37) % 180) + ".5 Mh/s " +
                             ALGORITHMS[static_cast<std::size_t>(i) % ALGORITHMS.size()] + " · " +
                             std::to_string(90 + (i * 13) % 300) + "W";
        e.market_price_and_payback = "$499 1.2 years";
        e.efficiency = "$" + std::to_string((i * 7) % 100) + ".0" + std::to_string(i % 10);
        e.revenue_24h = "$" + std::to_string((i * 3) % 5) + "." + std::to_string(10 + i % 90);
        e.profit_24h = (i % 4 == 0 ? "-$0." : "$0.") + std::to_string(10 + (i * 11) % 90);
        e.detail_url = "https://whattomine.example/gpus/" + std::to_string(i);
        out.push_back(std::move(e));
    }
    return out;
}

// Qt's own way: one item per cell with its text and sort value, sorted through a proxy.
void fill_standard_model(QStandardItemModel& model, const std::vector<tarvelo::GpuRankingEntry>& in,
                         std::string_view local_name) {
    const auto rows = tarvelo::build_gpu_report_rows(in, local_name);
    model.clear();
    model.setColumnCount(static_cast<int>(tarvelo::gpu_report::COLUMNS.size()));
    for (const auto& row : rows) {
        QList<QStandardItem*> items;
        for (const auto& column : tarvelo::gpu_report::COLUMNS) {
            auto* item = new QStandardItem(QString::fromStdString(row.display_value(column.key)));
            const auto sort = row.sort_value(column.key);
            if (sort && std::holds_alternative<double>(*sort))
                item->setData(std::get<double>(*sort), Qt::UserRole);
            else
                item->setData(item->text().toLower(), Qt::UserRole);
            items << item;
        }
        model.appendRow(items);
    }
}

double best_ms(const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < REPEATS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    return best;
}

void report(const char* what, double ours, double qt) {
    std::printf("%-42s ours %8.2f ms   Qt %8.2f ms   ours/Qt %.2f\n", what, ours, qt, ours / qt);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    tarvelo::gui::QtSeams seams;
    const auto many = entries(ROWS);
    const auto few = entries(SAMPLE_ROWS);
    const std::string local = "NVIDIA GeForce RTX 4090 #1000";

    tarvelo::gui::GpuReportTable ours(nullptr, seams);
    ours.resize(1100, 480);
    ours.show();
    QStandardItemModel standard;
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&standard);
    proxy.setSortRole(Qt::UserRole);
    QTableView qt_view;
    qt_view.setModel(&proxy);
    qt_view.resize(1100, 480);
    qt_view.show();
    QApplication::processEvents();

    const double ours_fill = best_ms([&] {
        ours.set_entries(many, local);
        ours.sort_by("profit");
    });
    const double qt_fill = best_ms([&] {
        fill_standard_model(standard, many, local);
        proxy.sort(8, Qt::AscendingOrder);
    });
    report("2,000 rows: set rows + sort by profit", ours_fill, qt_fill);

    const double ours_sort = best_ms([&] { ours.sort_by("hashrate"); });
    const double qt_sort = best_ms([&] {
        proxy.sort(
            4, proxy.sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    report("2,000 rows: sort by hashrate only", ours_sort, qt_sort);

    ours.set_entries(few, local);
    fill_standard_model(standard, few, local);
    QApplication::processEvents();
    const double ours_fit = best_ms([&] { ours.optimize_visible_columns(); });
    const double qt_fit = best_ms([&] { qt_view.resizeColumnsToContents(); });
    report("100 rows: width optimiser", ours_fit, qt_fit);
    std::fflush(stdout);
    return 0;
}
