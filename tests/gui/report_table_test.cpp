#include "data_sources/whattomine_data.h"
#include "gui/report_view/column_widths.h"
#include "gui/report_view/gpu_report_table.h"
#include "gui/report_view/header_tooltip.h"
#include "gui/report_view/miner_comparison_table.h"
#include "reports/tabular_export.h"
#include "support/temp_folder.h"
#include "windows_test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <chrono>

namespace tarvelo::gui {
namespace {

namespace fs = std::filesystem;

class RecordingSeams : public Seams {
  public:
    std::vector<std::pair<QString, QString>> errors;
    std::vector<std::pair<QString, QString>> infos;
    std::vector<QString> opened;
    std::vector<QString> save_titles;
    QString save_answer;
    std::chrono::system_clock::time_point clock{std::chrono::seconds(1'700'000'000)};

    void show_error(QWidget*, const QString& title, const QString& message) override {
        errors.emplace_back(title, message);
    }
    void show_info(QWidget*, const QString& title, const QString& message) override {
        infos.emplace_back(title, message);
    }
    QString save_file_name(QWidget*, const QString& title, const QString&,
                           const QString&) override {
        save_titles.push_back(title);
        return save_answer;
    }
    void open_url(const QString& url) override { opened.push_back(url); }
    std::chrono::system_clock::time_point now() override { return clock; }
    // The table asks no questions and opens no file.
    bool ask_yes_no(QWidget*, const QString& title, const QString&) override {
        ADD_FAILURE() << title.toStdString();
        return false;
    }
    QString open_file_name(QWidget*, const QString& title, const QString&) override {
        ADD_FAILURE() << title.toStdString();
        return {};
    }
};

QString q(const char* text) { return QString::fromUtf8(text); }

MinerComparisonRow coin_row(const std::string& key, const std::string& coin,
                            std::optional<double> daily_result) {
    MinerComparisonRow row;
    row.key = key;
    row.coin = coin;
    row.ticker = key;
    row.miner = "xmrig";
    row.algorithm = "RandomX";
    row.hardware = "CPU";
    row.hashrate_text = "5 kH/s";
    row.hashrate_hs = 5000;
    row.power_watts = 65;
    row.horizon_days = 30;
    row.input_basis = std::string(miner_comparison::PROFILE_BASIS);
    row.info_url = "https://example.org/" + key;
    row.market_url = "https://markets.example.org/" + key;
    if (daily_result) {
        MiningResult result;
        result.operating_result_eur_per_day = *daily_result;
        result.expected_first_block_days = 12;
        result.probability_first_block_over_horizon = 0.5;
        row.result = result;
    } else {
        row.data_status = "Netzwerkdaten fehlen.";
    }
    return row;
}

// Five coins in profile order: two without result, two with equal daily results.
std::vector<MinerComparisonRow> five_rows() {
    return {coin_row("a", "Alpha", 0.5), coin_row("b", "Beta", std::nullopt),
            coin_row("c", "Gamma", -0.2), coin_row("d", "Delta", 0.5),
            coin_row("e", "Epsilon", std::nullopt)};
}

std::vector<std::string> displayed_coins(const ReportTableView& view) {
    std::vector<std::string> out;
    auto& model = view.model();
    const auto& keys = view.visible_columns();
    const auto at = std::find(keys.begin(), keys.end(), "coin");
    const int section = static_cast<int>(at - keys.begin());
    for (int r = 0; r < model.rowCount(); ++r)
        out.push_back(model.index(r, section).data().toString().toStdString());
    return out;
}

// The heading as drawn, with its line break when it is on two lines.
QString heading_lines(const ReportTableView& view, int section) {
    return view.model().headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
}

// The heading as read.
QString heading(const ReportTableView& view, int section) {
    return heading_lines(view, section).replace(QChar(u'\n'), QChar(u' '));
}

class ReportTableTest : public ::testing::Test {
  protected:
    void SetUp() override { test::gui_app(); }
    RecordingSeams seams;
};

TEST_F(ReportTableTest, ColumnTogglesKeepOneColumnAndCanonicalOrder) {
    int state_changes = 0;
    MinerComparisonTable view(nullptr, seams, {"daily_result", "nonsense", "coin"}, true,
                              [&] { ++state_changes; });
    // Unknown keys are dropped, the given order holds until the toggles are applied.
    EXPECT_EQ(view.visible_columns(), (std::vector<std::string>{"daily_result", "coin"}));
    EXPECT_EQ(heading(view, 0), q("Ergebnis €/Tag"));
    view.apply_column_visibility();
    EXPECT_EQ(view.visible_columns(), (std::vector<std::string>{"coin", "daily_result"}));

    // Switching every column off through the menu keeps "Coin", with its toggle on again.
    for (auto* action : view.column_menu().actions())
        if (action->isChecked()) action->trigger();
    EXPECT_EQ(view.visible_columns(), (std::vector<std::string>{"coin"}));
    EXPECT_TRUE(view.column_variables.at("coin")->isChecked());
    EXPECT_TRUE(view.column_menu().actions().front()->isChecked());
    EXPECT_EQ(view.model().columnCount(), 1);
    EXPECT_GE(state_changes, 3);

    MinerComparisonTable fallback(nullptr, seams, {"nonsense"});
    EXPECT_EQ(fallback.visible_columns(), miner_comparison::DEFAULT_VISIBLE_COLUMNS);

    GpuReportTable gpu(nullptr, seams, {});
    EXPECT_EQ(gpu.visible_columns(), gpu_report::DEFAULT_VISIBLE_COLUMNS);
    for (auto* action : gpu.column_menu().actions()) action->trigger();
    EXPECT_EQ(gpu.visible_columns(), (std::vector<std::string>{"name"}));
    EXPECT_EQ(heading(gpu, 0), q("GPU-Modell"));
}

TEST_F(ReportTableTest, SortingIsStableAndKeepsEmptyValuesAtTheBottom) {
    MinerComparisonTable view(nullptr, seams);
    view.set_rows(five_rows());
    // Rows stay in profile order while "Coin" already carries the ascending mark.
    EXPECT_EQ(displayed_coins(view),
              (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}));
    EXPECT_EQ(heading(view, 0), q("Coin ▲"));

    // The first click on "Coin" therefore sorts descending.
    view.table().horizontalHeader()->sectionClicked(0);
    EXPECT_TRUE(view.sort_descending());
    EXPECT_EQ(heading(view, 0), q("Coin ▼"));
    EXPECT_EQ(displayed_coins(view),
              (std::vector<std::string>{"Gamma", "Epsilon", "Delta", "Beta", "Alpha"}));

    view.sort_by("daily_result");
    EXPECT_EQ(heading(view, 0), q("Coin"));
    EXPECT_EQ(displayed_coins(view),
              (std::vector<std::string>{"Gamma", "Alpha", "Delta", "Beta", "Epsilon"}));
    view.sort_by("daily_result");
    // Equal values keep their profile order descending too; rows without value stay last.
    EXPECT_EQ(displayed_coins(view),
              (std::vector<std::string>{"Alpha", "Delta", "Gamma", "Beta", "Epsilon"}));

    // New rows reset the sort to "coin" ascending without reordering.
    view.set_rows(five_rows());
    EXPECT_EQ(view.sort_key(), "coin");
    EXPECT_FALSE(view.sort_descending());
    EXPECT_EQ(displayed_coins(view).front(), "Alpha");
}

TEST_F(ReportTableTest, RowStylesStayWithTheirRows) {
    auto rows = five_rows();
    rows.push_back(coin_row("f", "Zeta", -1e-9));  // shown as -0 €, still a loss
    rows.push_back(coin_row("g", "Eta", 1.0));
    MinerComparisonTable view(nullptr, seams);
    view.set_rows(rows, "b");

    const auto style = [&](const std::string& coin) {
        auto coins = displayed_coins(view);
        const int r = static_cast<int>(std::find(coins.begin(), coins.end(), coin) - coins.begin());
        const auto index = view.model().index(r, 0);
        return std::pair(index.data(Qt::BackgroundRole), index.data(Qt::ForegroundRole));
    };
    const QBrush green(QColor("#dff3df"));
    const QBrush red(QColor("#9c1c1c"));
    const QBrush stripe(QColor("#f5f8fb"));
    EXPECT_EQ(style("Beta").first.value<QBrush>(), green);  // selected without result
    EXPECT_FALSE(style("Beta").second.isValid());
    EXPECT_EQ(style("Delta").first.value<QBrush>(), stripe);
    EXPECT_EQ(style("Gamma").second.value<QBrush>(), red);
    EXPECT_EQ(style("Zeta").second.value<QBrush>(), red);
    EXPECT_EQ(style("Epsilon").second.value<QBrush>(), QBrush(QColor("#666666")));
    EXPECT_FALSE(style("Alpha").first.isValid());
    // Selected coin gets the keyboard row and its details.
    EXPECT_EQ(displayed_coins(view)[static_cast<std::size_t>(view.table().currentIndex().row())],
              "Beta");
    EXPECT_TRUE(view.details().toPlainText().contains(q("Netzwerkdaten fehlen.")));

    view.sort_by("coin");
    view.sort_by("coin");  // descending: Zeta, Gamma, Eta, Epsilon, Delta, Beta, Alpha
    EXPECT_EQ(style("Delta").first.value<QBrush>(), stripe);
    EXPECT_FALSE(style("Epsilon").first.isValid());
    EXPECT_EQ(style("Eta").first.value<QBrush>(), QBrush());  // 7th row, odd: no stripe
    EXPECT_EQ(style("Beta").first.value<QBrush>(), green);

    auto selected_loss = five_rows();
    MinerComparisonTable second(nullptr, seams);
    second.set_rows(selected_loss, "c");
    const auto index = second.model().index(2, 0);
    EXPECT_EQ(index.data(Qt::BackgroundRole).value<QBrush>(), green);
    EXPECT_EQ(index.data(Qt::ForegroundRole).value<QBrush>(), red);
}

// Clicks the n-th link of the detail pane where it is drawn.
void click_link(QTextBrowser& browser, int n) {
    int seen = 0;
    for (auto block = browser.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const auto fragment = it.fragment();
            if (!fragment.charFormat().isAnchor() || seen++ != n) continue;
            QTextCursor cursor(browser.document());
            cursor.setPosition(fragment.position() + 2);
            const QPoint where = browser.cursorRect(cursor).center();
            QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, where);
            return;
        }
    }
    FAIL() << "link " << n << " not found";
}

TEST_F(ReportTableTest, LinksOpenThroughTheBrowserSeam) {
    MinerComparisonTable view(nullptr, seams);
    view.resize(900, 600);
    view.show();
    view.set_rows(five_rows(), "c");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QStringList lines = view.details().toPlainText().split(QChar(u'\n'));
    EXPECT_EQ(lines.front(), q("Gamma (c) · RandomX · xmrig · CPU"));
    EXPECT_TRUE(lines.contains(q("Hashrate: 5 kH/s · Leistungsaufnahme: 65 W")));
    EXPECT_EQ(lines.back(), q("Kauf-/Marktübersicht: https://markets.example.org/c"));

    click_link(view.details(), 0);
    click_link(view.details(), 1);
    EXPECT_EQ(seams.opened, (std::vector<QString>{q("https://example.org/c"),
                                                  q("https://markets.example.org/c")}));

    // Double click on the "Info" cell opens the info page, on other cells nothing.
    seams.opened.clear();
    const auto& keys = view.visible_columns();
    const int info = static_cast<int>(std::find(keys.begin(), keys.end(), "info") - keys.begin());
    emit view.table().doubleClicked(view.model().index(0, info));
    emit view.table().doubleClicked(view.model().index(0, 0));
    EXPECT_EQ(seams.opened, (std::vector<QString>{q("https://example.org/a")}));

    view.show_message(q("Nichts da."));
    EXPECT_TRUE(view.detail_links().empty());
    EXPECT_EQ(view.model().rowCount(), 0);
}

void expect_headings_whole(const ReportTableView& view);

TEST_F(ReportTableTest, ProfitOddsColumnIsOffByDefaultAndExplainsItselfInTheDetails) {
    MinerComparisonTable view(nullptr, seams);
    view.resize(1100, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto rows = five_rows();
    rows[0].profit_probability = 0.23;
    rows[0].profit_odds_note = "Modellrechnung mit Kursschwankung 64 % p. a. und Trend 0 % p. a.";
    rows[3].profit_odds_note =
        "Keine Kursschwankung für diesen Coin bekannt; ohne sie gibt es keine Gewinnchance.";
    view.set_rows(rows, "a");
    QAction* toggle = view.column_variables.at("profit_odds");
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), q("Gewinnchance im Zeitraum"));
    EXPECT_FALSE(view.details().toPlainText().contains(q("Gewinnchance")));

    toggle->trigger();
    const auto& keys = view.visible_columns();
    const auto at = std::find(keys.begin(), keys.end(), "profit_odds");
    ASSERT_NE(at, keys.end());
    const int section = static_cast<int>(at - keys.begin());
    EXPECT_EQ(heading(view, section), q("Gewinnchance im Zeitraum"));
    EXPECT_EQ(*(at - 1), "probability");
    const auto row_of = [&](const char* coin) {
        for (int r = 0; r < view.model().rowCount(); ++r)
            if (view.model().index(r, 0).data().toString() == q(coin)) return r;
        ADD_FAILURE() << coin;
        return 0;
    };
    const auto cell = [&](const char* coin) {
        return view.model().index(row_of(coin), section).data().toString();
    };
    const auto detail_line = [&](const char* coin) {
        view.table().setCurrentIndex(view.model().index(row_of(coin), 0));
        for (const QString& line : view.details().toPlainText().split(QChar(u'\n')))
            if (line.startsWith(q("Gewinnchance"))) return line;
        return QString();
    };
    EXPECT_EQ(cell("Delta"), q("–"));
    EXPECT_EQ(detail_line("Delta"),
              q("Gewinnchance im Zeitraum (solo): – · Keine Kursschwankung für diesen Coin "
                "bekannt; ohne sie gibt es keine Gewinnchance."));
    EXPECT_EQ(cell("Alpha"), q("23 % / 30 T"));
    EXPECT_EQ(detail_line("Alpha"), q("Gewinnchance im Zeitraum (solo): 23 % / 30 T · "
                                      "Modellrechnung mit Kursschwankung 64 % p. a. und Trend 0 "
                                      "% p. a."));
    EXPECT_EQ(detail_line("Beta"), QString());  // no result: its data status says why
    QApplication::processEvents();
    expect_headings_whole(view);
    EXPECT_TRUE(view.grab().save(q(TARVELO_SCREENSHOT_DIR "/report_comparison_profit_odds.png")));
}

TEST_F(ReportTableTest, WrapToggleDecidesTheHorizontalScrollBar) {
    int changes = 0;
    MinerComparisonTable view(nullptr, seams, {}, false, [&] { ++changes; });
    EXPECT_EQ(view.details().lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(view.details().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    view.wrap_var.set(true);
    view.apply_detail_wrap();
    EXPECT_EQ(view.details().lineWrapMode(), QTextEdit::WidgetWidth);
    EXPECT_EQ(view.details().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(view.wrap_details());
    EXPECT_EQ(changes, 1);
}

TEST_F(ReportTableTest, CopyAndExportUseTheVisibleColumns) {
    std::vector<QString> statuses;
    MinerComparisonTable view(nullptr, seams, {"coin", "daily_result"}, true, {},
                              [&](const QString& text) { statuses.push_back(text); });
    // Nothing to export yet: an information, not an error, and no dialog.
    view.export_rows("csv");
    EXPECT_TRUE(seams.errors.empty());
    ASSERT_EQ(seams.infos.size(), 1U);
    EXPECT_EQ(seams.infos[0],
              std::pair(q("Miner-Vergleich"), q("Es sind keine Tabellenzeilen vorhanden.")));
    EXPECT_TRUE(seams.save_titles.empty());

    auto rows = five_rows();
    view.set_rows(rows, "d");
    view.table().setFocus();
    QTest::keyClick(&view.table(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              records_as_tsv({rows[3].as_record({"coin", "daily_result"})}));
    EXPECT_EQ(statuses.back(), q("Miner-Vergleich wurde in die Zwischenablage kopiert."));

    view.sort_by("daily_result");
    std::vector<Record> all;
    for (int i : {2, 0, 3, 1, 4})
        all.push_back(rows[static_cast<std::size_t>(i)].as_record({"coin", "daily_result"}));
    test::TempFolder folder;
    for (const std::string kind : {"csv", "txt", "json", "xml", "ods", "xls"}) {
        // The format follows the menu entry, not the typed extension.
        const fs::path target = folder.path() / ("out-" + kind + ".csv");
        seams.save_answer = QString::fromStdString(target.string());
        view.export_rows(kind);
        EXPECT_EQ(test::read_text(target), export_file_content(all, kind, seams.clock)) << kind;
        EXPECT_EQ(statuses.back(), q("Miner-Vergleich exportiert: ") + seams.save_answer);
    }
    EXPECT_EQ(seams.save_titles.back(), q("Miner-Vergleich als XLS exportieren"));

    // A folder in the way of the file: the writer's message in the export box.
    seams.save_answer = QString::fromStdString(folder.path().string());
    view.export_rows("csv");
    EXPECT_EQ(seams.errors.back().first, q("Miner-Vergleich exportieren"));
    EXPECT_TRUE(seams.errors.back().second.contains(seams.save_answer));
    // A cancelled dialog does nothing.
    const auto count = seams.errors.size();
    seams.save_answer.clear();
    view.export_rows("csv");
    EXPECT_EQ(seams.errors.size(), count);
}

TEST_F(ReportTableTest, HeadingTooltipFollowsThePointerAtOnce) {
    MinerComparisonTable view(nullptr, seams, {"coin", "ticker"});
    view.resize(700, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* header = view.table().horizontalHeader();
    auto* tip = &view.header_tooltip();
    const int y = header->height() / 2;
    QTest::mouseMove(header->viewport(), QPoint(header->sectionPosition(0) + 5, y));
    ASSERT_NE(tip->tip_window(), nullptr);
    EXPECT_EQ(tip->tip_window()->text(),
              q("Name des Proof-of-Work-Coins. Anklicken sortiert alphabetisch."));
    QLabel* first = tip->tip_window();
    QTest::mouseMove(header->viewport(), QPoint(header->sectionPosition(0) + 9, y));
    EXPECT_EQ(tip->tip_window(), first);  // same heading: no new window
    QTest::mouseMove(header->viewport(), QPoint(header->sectionPosition(1) + 5, y));
    ASSERT_NE(tip->tip_window(), nullptr);
    EXPECT_EQ(tip->shown_key(), "ticker");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view.table(), &leave);
    EXPECT_EQ(tip->tip_window(), nullptr);
    // Screen readers get the same text from the heading itself.
    EXPECT_EQ(view.model().headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(),
              q("Kurzzeichen des Coins. Anklicken sortiert alphabetisch."));
}

TEST_F(ReportTableTest, WidthOptimiserGivesTheSurplusToTheCoinColumn) {
    MinerComparisonTable view(nullptr, seams, {"ticker", "coin"});
    view.resize(1000, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.set_rows(five_rows());
    QApplication::processEvents();  // the deferred run
    const int available = std::max(480, view.table().viewport()->width() - 4);
    const int ticker = view.table().columnWidth(0);
    const int coin = view.table().columnWidth(1);
    EXPECT_EQ(ticker + coin, available);
    EXPECT_GT(coin, ticker);
    EXPECT_GE(ticker, miner_comparison::COLUMN_BY_KEY.at("ticker").minimum);
    EXPECT_LE(ticker, 300);
}

TEST_F(ReportTableTest, NumbersStayWholeWhenTheTableIsTooNarrowAndTheTableScrolls) {
    MinerComparisonTable view(nullptr, seams);
    view.resize(900, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Long texts want the room that the numbers need.
    auto rows = five_rows();
    for (auto& row : rows) {
        row.coin += " Classic Gold Edition Reloaded";
        row.miner = "cpuminer-opt-avx512-sha-vaes";
        row.algorithm = "RandomX/wow with a long variant name";
        if (row.result) {
            row.result->expected_first_block_days = 4'251'337.5;
            row.result->probability_first_block_over_horizon = 0.62437;
            row.result->operating_result_eur_per_day *= 12345.678;
        }
    }
    view.set_rows(rows, "c");
    QApplication::processEvents();  // the deferred optimiser
    const QFontMetrics text(QApplication::font("QAbstractItemView"));
    int total = 0;
    for (int section = 0; section < view.model().columnCount(); ++section) {
        total += view.table().columnWidth(section);
        const auto& column =
            miner_comparison::COLUMNS[static_cast<std::size_t>(view.model().column_at(section))];
        if (column.anchor != ColumnAnchor::right) continue;
        for (int r = 0; r < view.model().rowCount(); ++r) {
            const QString cell = view.model().index(r, section).data().toString();
            EXPECT_GE(view.table().columnWidth(section),
                      text.horizontalAdvance(cell) + column_fit::CELL_PADDING)
                << column.key << ": " << cell.toStdString();
        }
    }
    EXPECT_GT(total, view.table().viewport()->width());
    EXPECT_TRUE(view.table().horizontalScrollBar()->isVisible());
}

std::vector<GpuRankingEntry> recorded_ranking();

// Every heading's longest line, sort mark included, fits its column as the header draws it.
void expect_headings_whole(const ReportTableView& view) {
    const QHeaderView& header = *view.table().horizontalHeader();
    const QFontMetrics metrics(header.font());
    const int margins = 2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    for (int section = 0; section < view.model().columnCount(); ++section) {
        QString text = heading_lines(view, section);
        // Whichever column is sorted, every heading must have room for a mark.
        if (text.endsWith(q(" ▲")) || text.endsWith(q(" ▼"))) text.chop(2);
        const QStringList lines = text.split(QChar(u'\n'));
        int widest = 0;
        for (qsizetype i = 0; i < lines.size(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(
                                          i + 1 < lines.size() ? lines[i] : lines[i] + q(" ▼")));
        EXPECT_GE(view.table().columnWidth(section), widest + margins)
            << text.toStdString() << " in section " << section;
        // What is drawn needs at most two lines.
        EXPECT_LE(text.count(QChar(u'\n')), 1);
    }
}

TEST_F(ReportTableTest, HeadingsAreNeverCutOff) {
    auto rows = five_rows();
    rows[1].data_status =
        "Online-Daten konnten nicht geladen werden: Zeitüberschreitung beim "
        "Verbinden mit dem Dienst.";
    struct Case {
        int width;
        bool some_wrapped;
    };
    // A narrow view leaves too little room for every default heading on one line; a wide one
    // has room for all.
    for (const Case c : {Case{640, true}, Case{2400, false}}) {
        SCOPED_TRACE(c.width);
        MinerComparisonTable view(nullptr, seams);
        view.resize(c.width, 520);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.set_rows(rows, "c");
        QApplication::processEvents();  // the deferred optimiser
        expect_headings_whole(view);
        bool wrapped = false;
        for (int section = 0; section < view.model().columnCount(); ++section)
            wrapped = wrapped || heading_lines(view, section).contains(QChar(u'\n'));
        EXPECT_EQ(wrapped, c.some_wrapped);
        // The heading row is as tall as its tallest heading.
        const int line = QFontMetrics(view.table().horizontalHeader()->font()).lineSpacing();
        if (c.some_wrapped) {
            EXPECT_GE(view.table().horizontalHeader()->height(), 2 * line);
        }
        // The sort mark on a wrapped heading still fits.
        view.sort_by("probability");
        view.sort_by("probability");
        expect_headings_whole(view);
    }

    // Narrow starting widths of the GPU view do not cut its headings either.
    GpuReportTable gpu(nullptr, seams);
    gpu.resize(900, 480);
    gpu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gpu));
    gpu.set_entries(recorded_ranking(), "");
    QApplication::processEvents();
    expect_headings_whole(gpu);
}

std::vector<GpuRankingEntry> recorded_ranking() {
    return parse_gpu_ranking_html(test::read_text(test::fixture_path("whattomine_gpus_rows.html")));
}

TEST_F(ReportTableTest, GpuViewMarksTheLocalMatchAndSortsByRank) {
    const auto entries = recorded_ranking();
    ASSERT_GE(entries.size(), 3U);
    GpuReportTable view(nullptr, seams);
    const auto& last = entries.back();
    const auto local = view.set_entries(entries, last.name);
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->entry.name, last.name);
    EXPECT_EQ(heading(view, 0), q("Rang ▲"));
    const int current = view.table().currentIndex().row();
    EXPECT_EQ(view.model().index(current, 1).data().toString().toStdString(), last.name);
    EXPECT_EQ(view.model().index(current, 0).data(Qt::BackgroundRole).value<QBrush>(),
              QBrush(QColor("#dff3df")));
    EXPECT_TRUE(view.details()
                    .toPlainText()
                    .split(QChar(u'\n'))
                    .front()
                    .contains(q(" · Lokaler Modelltreffer: ")));

    view.table().horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(heading(view, 0), q("Rang ▼"));
    EXPECT_EQ(view.model().index(0, 1).data().toString().toStdString(), last.name);

    // Without a match the first row is selected; its detail starts with the bare name.
    EXPECT_FALSE(view.set_entries(entries, "").has_value());
    EXPECT_EQ(view.table().currentIndex().row(), 0);
    EXPECT_EQ(view.details()
                  .toPlainText()
                  .split(QChar(u'\n'))
                  .front()
                  .toStdString()
                  .rfind(entries[0].name, 0),
              0U);
}

TEST(ScorePercent, RoundsTheExactDoubleHalfToEven) {
    // 0.015 and 0.145 lie just below their ties as doubles, 0.635 just above; 0.625 is a tie.
    const std::pair<double, const char*> cases[] = {
        {0.625, "62%"}, {0.96, "96%"}, {0.635, "64%"}, {0.015, "1%"},
        {0.145, "14%"}, {1.0, "100%"}, {0.0, "0%"},    {0.9375, "94%"},
    };
    for (const auto& [score, shown] : cases) EXPECT_EQ(score_percent(score), q(shown)) << score;
}

TEST_F(ReportTableTest, Screenshots) {
    MinerComparisonTable comparison(nullptr, seams);
    comparison.resize(1100, 520);
    comparison.set_rows(five_rows(), "d");
    comparison.show();
    GpuReportTable gpu(nullptr, seams);
    gpu.resize(1100, 480);
    const auto entries = recorded_ranking();
    gpu.set_entries(entries, entries[1].name);
    gpu.show();
    QApplication::processEvents();
    // What the pictures show: every row, the selected coin and the local card chosen.
    EXPECT_EQ(displayed_coins(comparison),
              (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}));
    EXPECT_EQ(comparison.table().currentIndex().row(), 3);
    EXPECT_EQ(gpu.model().index(gpu.table().currentIndex().row(), 1).data().toString(),
              QString::fromStdString(entries[1].name));
    EXPECT_FALSE(comparison.table().horizontalScrollBar()->isVisible());
    QDir().mkpath(q(TARVELO_SCREENSHOT_DIR));
    EXPECT_TRUE(comparison.grab().save(q(TARVELO_SCREENSHOT_DIR "/report_comparison_view.png")));
    EXPECT_TRUE(gpu.grab().save(q(TARVELO_SCREENSHOT_DIR "/report_gpu_view.png")));
}

}  // namespace
}  // namespace tarvelo::gui
