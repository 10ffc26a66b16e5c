// Building comparison rows and exporting the table: the figures feed the window's time budget.
#include "reports/miner_comparison.h"
#include "reports/tabular_export.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;

// The shipped catalog's coins, so no lookup reaches the file system.
const std::vector<CoinCatalogEntry> CATALOG = {
    {"Ergo", "ERG", "autolykos2", "t-rex.exe"}, {"EthereumPoW", "ETHW", "ethash", "t-rex.exe"},
    {"Conflux", "CFX", "octopus", "t-rex.exe"}, {"Firo", "FIRO", "firopow", "t-rex.exe"},
    {"Zano", "ZANO", "progpowz", "t-rex.exe"},
};

struct Inputs {
    std::vector<CoinProfile> profiles;
    std::map<std::string, NetworkSnapshot, std::less<>> snapshots;
    MiningInputs common;
};

// `count` rows cycling through the built-in coins, each with a snapshot of its own scale.
Inputs comparison_inputs(std::size_t count) {
    Inputs in;
    const auto& builtin = builtin_profiles();
    for (std::size_t i = 0; i < count; ++i) in.profiles.push_back(builtin[i % builtin.size()]);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    for (const auto& p : builtin)
        in.snapshots[p.key] = {p.key,
                               p.algorithm,
                               100 * scale(random),
                               1e15 * scale(random),
                               3.125 * scale(random),
                               120 * scale(random),
                               "",
                               "Benchmark"};
    in.snapshots.erase("ltc");  // one coin without data, as after a failed fetch
    in.common.power_watts = 120;
    in.common.electricity_eur_per_kwh = 0.32;
    in.common.hardware_cost_eur = 900;
    in.common.hardware_residual_eur = 200;
    return in;
}

void BM_BuildComparisonRows(benchmark::State& state) {
    const Inputs in = comparison_inputs(1000);
    for (auto _ : state) {
        auto rows = build_comparison_rows({.profiles = in.profiles,
                                           .catalog = CATALOG,
                                           .snapshots = in.snapshots,
                                           .common_inputs = in.common});
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BuildComparisonRows)->Unit(benchmark::kMillisecond);

// What the table does after building: every cell text and sort value of every column.
void BM_ComparisonCellsAndSortValues(benchmark::State& state) {
    const Inputs in = comparison_inputs(1000);
    const auto rows = build_comparison_rows({.profiles = in.profiles,
                                             .catalog = CATALOG,
                                             .snapshots = in.snapshots,
                                             .common_inputs = in.common});
    for (auto _ : state) {
        for (const auto& row : rows) {
            for (const auto& column : miner_comparison::COLUMNS) {
                auto text = row.display_value(column.key);
                auto key = row.sort_value(column.key);
                benchmark::DoNotOptimize(text);
                benchmark::DoNotOptimize(key);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ComparisonCellsAndSortValues)->Unit(benchmark::kMillisecond);

const std::vector<Record>& export_records_10000() {
    static const std::vector<Record> records = [] {
        const Inputs in = comparison_inputs(10000);
        const auto rows = build_comparison_rows({.profiles = in.profiles,
                                                 .catalog = CATALOG,
                                                 .snapshots = in.snapshots,
                                                 .common_inputs = in.common});
        std::vector<Record> out;
        out.reserve(rows.size());
        for (const auto& row : rows)
            out.push_back(row.as_record(miner_comparison::DEFAULT_VISIBLE_COLUMNS));
        return out;
    }();
    return records;
}

void BM_ClipboardText(benchmark::State& state) {
    const auto& records = export_records_10000();
    for (auto _ : state) benchmark::DoNotOptimize(records_as_tsv(records));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(BM_ClipboardText)->Unit(benchmark::kMillisecond);

// The whole export including the write to disk and the rename.
void BM_ExportFile(benchmark::State& state, const char* kind) {
    const auto& records = export_records_10000();
    const fs::path folder = fs::temp_directory_path() /
                            ("tarvelo-bench-reports-" + std::to_string(std::random_device{}()));
    const fs::path target = folder / (std::string("export.") + kind);
    for (auto _ : state) export_records(target, records, kind);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
    state.counters["bytes"] = static_cast<double>(fs::file_size(target));
    fs::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_ExportFile, csv, "csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFile, txt, "txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFile, json, "json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFile, xml, "xml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFile, ods, "ods")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFile, xls, "xls")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvelo

BENCHMARK_MAIN();
