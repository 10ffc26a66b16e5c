#include "gui/report_view/miner_comparison_table.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "gui/support/qt_text.h"
#include "gui/widgets/tooltip.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <filesystem>

namespace tarvelo::gui {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

ReportViewLook comparison_look() {
    ReportViewLook look;
    look.columns = &miner_comparison::COLUMNS;
    look.default_visible = miner_comparison::DEFAULT_VISIBLE_COLUMNS;
    look.kept_column = "coin";
    look.initial_sort = "coin";
    look.surplus_column = "coin";
    look.width_cap = 300;
    look.table_rows = 8;
    look.row_height = 25;
    look.detail_lines = 7;
    look.detail_title = u8("Vollständige Details zum ausgewählten Coin-/Miner-Profil");
    look.initial_message =
        u8("Noch keine Vergleichsdaten geladen. „Vergleich aktualisieren“ lädt die verfügbaren "
           "Live-Netzwerkdaten.");
    look.toolbar_tooltips = true;
    return look;
}

constexpr const char* HINT =
    "Spaltenkopf anklicken: sortieren · Doppelklick auf Info/Markt: öffnen";

const std::vector<std::string> EXPORT_KINDS{"csv", "txt", "json", "xml", "ods", "xls"};

}  // namespace

MinerComparisonTable::MinerComparisonTable(QWidget* parent, Seams& seams,
                                           const std::vector<std::string>& visible_columns,
                                           bool wrap_details, std::function<void()> on_state_change,
                                           std::function<void(const QString&)> on_status)
    : ReportTableView(parent, comparison_look(), seams, visible_columns, wrap_details,
                      std::move(on_state_change)),
      on_status_(std::move(on_status)) {
    auto* copy = new QPushButton(u8("Auswahl kopieren"), this);
    connect(copy, &QPushButton::clicked, this, [this] { copy_selection(); });
    new ToolTip(copy, u8("Kopiert die ausgewählte Zeile mit Überschriften als Tabulator-Text."));
    add_to_toolbar(copy, 8);
    auto* export_button = new QToolButton(this);
    export_button->setText(u8("Export"));
    export_button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(export_button);
    for (const auto& kind : EXPORT_KINDS) {
        menu->addAction(qstring(kind).toUpper(), this, [this, kind] { export_rows(kind); });
    }
    export_button->setMenu(menu);
    new ToolTip(export_button,
                u8("Exportiert die sichtbaren Spalten in ein wählbares Tabellenformat."));
    add_to_toolbar(export_button, 6);
    finish_toolbar(u8(HINT), 12);

    connect(&table(), &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { open_link_at(index); });
    // The table's own copy would take Ctrl+C first and copy a single cell.
    table().installEventFilter(this);
}

bool MinerComparisonTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &table() &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier) != 0) {
            if (event->type() == QEvent::KeyPress) copy_selection();
            event->accept();
            return event->type() == QEvent::KeyPress;
        }
    }
    return ReportTableView::eventFilter(watched, event);
}

void MinerComparisonTable::set_rows(std::vector<MinerComparisonRow> rows,
                                    const std::string& selected_key) {
    const auto& columns = miner_comparison::COLUMNS;
    std::vector<ReportRowData> data;
    int target = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ReportRowData item;
        for (const auto& column : columns) {
            item.cells << qstring(row.display_value(column.key));
            item.sort_values.push_back(row.sort_value(column.key));
        }
        const bool negative = row.result && row.result->operating_result_eur_per_day < 0;
        if (!selected_key.empty() && row.key == selected_key) {
            item.style = negative ? RowStyle::selected_negative : RowStyle::selected;
            target = static_cast<int>(i);
        } else if (!row.result) {
            item.style = RowStyle::unavailable;
        } else if (negative) {
            item.style = RowStyle::negative;
        } else if ((i + 1) % 2 == 0) {
            item.style = RowStyle::even;
        }
        data.push_back(std::move(item));
    }
    rows_ = std::move(rows);
    fill(std::move(data), target);
}

std::vector<DetailLine> MinerComparisonTable::detail_lines(int inserted) const {
    const auto& row = rows_[static_cast<std::size_t>(inserted)];
    std::vector<DetailLine> lines;
    const auto add = [&](const std::string& text) { lines.push_back({qstring(text), {}, false}); };
    add(row.coin + " (" + row.ticker + ") · " + row.algorithm + " · " + row.miner + " · " +
        row.hardware);
    add("Eingabegrundlage: " + row.input_basis);
    add("Hashrate: " + row.hashrate_text +
        " · Leistungsaufnahme: " + format_general(row.power_watts, 6) + " W");
    if (row.result) {
        add("Erwartete mittlere Wartezeit bis zum ersten vollständigen Solo-Block: " +
            row.display_value("first_block"));
        add("Wahrscheinlichkeit im eingestellten Zeitraum: " + row.display_value("probability"));
        // Only with its column shown, so the details stay as they were without it.
        const auto& shown = visible_columns();
        if (std::find(shown.begin(), shown.end(), "profit_odds") != shown.end())
            add("Gewinnchance im Zeitraum (solo): " + row.display_value("profit_odds") +
                (row.profit_odds_note.empty() ? "" : " · " + row.profit_odds_note));
        add("Mining-/Direktkauf-Faktor: " + row.display_value("buy_factor") +
            " (erwartete Mining-Coins geteilt durch direkt gekaufte Coins beim gleichen "
            "Geldabfluss)");
        add("Erwartetes Ergebnis nach Strom: " + row.display_value("daily_result") +
            " · vollständige Blockbelohnung: " + row.display_value("reward") + " " + row.ticker);
    } else {
        add(row.data_status);
    }
    if (!row.source_summary.empty()) add("Quelle: " + row.source_summary);
    add("Wartezeit und Chance sind statistische Erwartungswerte, keine Zusage. Die Marktübersicht "
        "ist keine Kaufempfehlung und löst keinen Kauf aus.");
    lines.push_back({u8("Informationsseite: "), qstring(row.info_url), true});
    lines.push_back({u8("Kauf-/Marktübersicht: "), qstring(row.market_url), true});
    return lines;
}

void MinerComparisonTable::open_link_at(const QModelIndex& index) {
    if (!index.isValid() || index.column() >= static_cast<int>(visible_columns().size())) return;
    const auto& row = rows_[static_cast<std::size_t>(model().inserted_at(index.row()))];
    const auto& key = visible_columns()[static_cast<std::size_t>(index.column())];
    const std::string* url = key == "info"  ? &row.info_url
                             : key == "buy" ? &row.market_url
                                            : nullptr;
    if (url != nullptr && !url->empty()) seams().open_url(qstring(*url));
}

std::vector<Record> MinerComparisonTable::records(bool only_selected) const {
    std::vector<Record> out;
    const int selected = only_selected ? selected_row() : -1;
    if (selected >= 0) {
        out.push_back(rows_[static_cast<std::size_t>(selected)].as_record(visible_columns()));
        return out;
    }
    for (int r = 0; r < model().rowCount(); ++r)
        out.push_back(
            rows_[static_cast<std::size_t>(model().inserted_at(r))].as_record(visible_columns()));
    return out;
}

void MinerComparisonTable::copy_selection() {
    auto* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qstring(records_as_tsv(records(true))));
    if (on_status_) on_status_(u8("Miner-Vergleich wurde in die Zwischenablage kopiert."));
}

void MinerComparisonTable::export_rows(const std::string& kind) {
    if (model().rowCount() == 0) {
        seams().show_info(this, u8("Miner-Vergleich"),
                          u8("Es sind keine Tabellenzeilen vorhanden."));
        return;
    }
    const QString upper = qstring(kind).toUpper();
    const QString path =
        seams().save_file_name(this, u8("Miner-Vergleich als %1 exportieren").arg(upper),
                               u8("miner-vergleich.") + qstring(kind),
                               upper + u8(" (*.") + qstring(kind) + u8(");;Alle Dateien (*.*)"));
    if (path.isEmpty()) return;
    try {
        export_records(std::filesystem::path(path.toStdWString()), records(false), kind,
                       seams().now());
    } catch (const Error& error) {
        seams().show_error(this, u8("Miner-Vergleich exportieren"), qstring(user_message(error)));
        return;
    } catch (const std::filesystem::filesystem_error& error) {  // FileError
        seams().show_error(this, u8("Miner-Vergleich exportieren"), qstring(user_message(error)));
        return;
    }
    if (on_status_) on_status_(u8("Miner-Vergleich exportiert: ") + path);
}

}  // namespace tarvelo::gui
