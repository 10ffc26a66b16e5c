// The "Kalkulation" page: coin and network values, the user's rig and costs, and the report.
#include "common/errors.h"
#include "common/german_numbers.h"
#include "common/numbers.h"
#include "common/text.h"
#include "core/coin_profiles.h"
#include "core/electricity_price.h"
#include "gui/app/mining_cost_app.h"
#include "gui/support/log_file.h"
#include "gui/support/qt_text.h"
#include "gui/support/ui_font.h"
#include "gui/widgets/labeled_entry.h"
#include "gui/widgets/odds_chart.h"
#include "gui/widgets/text_area.h"
#include "reports/calculation_report.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <cmath>

namespace tarvelo::gui {

void MiningCostApp::build_calculation_page(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* split = new QSplitter(Qt::Horizontal, page);
    outer->addWidget(split);

    auto* left = new QWidget(split);
    auto* left_column = new QVBoxLayout(left);
    left_column->setContentsMargins(0, 0, 10, 0);
    left_column->setSpacing(8);

    auto* coin_frame = new QGroupBox(QStringLiteral("Coin und Live-Daten"), left);
    auto* coin_grid = new QGridLayout(coin_frame);
    coin_grid->setContentsMargins(8, 8, 8, 8);
    coin_grid->setColumnStretch(1, 1);
    auto* coin_label = new QLabel(QStringLiteral("Coin"), coin_frame);
    coin_label->setContentsMargins(0, 3, 8, 3);
    coin_grid->addWidget(coin_label, 0, 0);
    calculation_coin_box = new QComboBox(coin_frame);
    calculation_coin_box->setObjectName(QStringLiteral("calculation_coin_box"));
    for (const std::string& name : coin_names())
        calculation_coin_box->addItem(QString::fromStdString(name));
    calculation_coin_box->addItem(QString::fromUtf8(CUSTOM_COIN));
    bind(selection.coin, *calculation_coin_box);
    connect(calculation_coin_box, &QComboBox::activated, this,
            [this] { choose_coin(calculation_coin_box->currentText()); });
    attach_tooltip(*calculation_coin_box,
                   QStringLiteral("Wählt ein Live-Profil oder manuelle Eingaben."));
    coin_grid->addWidget(calculation_coin_box, 0, 1);
    labeled_entry(coin_frame, *coin_grid, 1, QStringLiteral("Algorithmus"), algorithm_var,
                  QStringLiteral("Mining-Algorithmus."));
    labeled_entry(coin_frame, *coin_grid, 2, QStringLiteral("Kurs in €"), price_var,
                  QStringLiteral("Aktueller oder eigener Coin-Kurs."));
    labeled_entry(coin_frame, *coin_grid, 3, QStringLiteral("Netzwerk-Hashrate H/s"),
                  network_hashrate_var,
                  QStringLiteral("Gesamte Netzwerkleistung in Hashes pro Sekunde."));
    labeled_entry(coin_frame, *coin_grid, 4, QStringLiteral("Blockbelohnung"), reward_var,
                  QStringLiteral("Coins je Block ohne unbekannte Gebühren."));
    labeled_entry(coin_frame, *coin_grid, 5, QStringLiteral("Blockzeit in s"), block_time_var,
                  QStringLiteral("Mittlere Sekunden je Block."));
    auto* live = button(
        coin_frame, QStringLiteral("Live-Daten laden"), [this] { refresh_live_data(); },
        QStringLiteral(
            "Lädt aktuelle Netzwerkdaten und den EUR-Kurs für das gewählte Coin-Profil."));
    coin_grid->addWidget(live, 6, 0, 1, 2);
    coin_grid->setRowMinimumHeight(6, live->sizeHint().height() + 11);
    auto* source = new QLabel(coin_frame);
    source->setObjectName(QStringLiteral("source_line"));
    source->setWordWrap(true);
    source->setFixedWidth(330);
    source->setContentsMargins(0, 5, 0, 0);
    source->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bind(source_var, *source);
    // A wrapped label in a grid gets the height of its unwrapped text; give it what it needs.
    auto fit_source = [source] { source->setMinimumHeight(source->heightForWidth(330)); };
    fit_source();
    connect(&source_var, &TextVar::changed, source, fit_source);
    coin_grid->addWidget(source, 7, 0, 1, 2);
    left_column->addWidget(coin_frame);

    auto* rig_frame = new QGroupBox(QStringLiteral("Eigener Rechner und Kosten"), left);
    auto* rig = new QGridLayout(rig_frame);
    rig->setContentsMargins(8, 8, 8, 8);
    rig->setColumnStretch(1, 1);
    labeled_entry(rig_frame, *rig, 0, QStringLiteral("Hashrate"), hashrate_var,
                  QStringLiteral("Gemessene coin-spezifische Hashrate. Der synthetische CPU-Test "
                                 "ist hierfür nicht geeignet."));
    auto* unit_box = new QComboBox(rig_frame);
    unit_box->setObjectName(QStringLiteral("hashrate_unit_box"));
    for (const HashrateUnit& unit : HASHRATE_UNITS) unit_box->addItem(qstring(unit.name));
    bind(hashrate_unit_var, *unit_box);
    attach_tooltip(*unit_box, QStringLiteral("Einheit der eingegebenen Hashrate."));
    rig->addWidget(unit_box, 0, 2);
    labeled_entry(rig_frame, *rig, 1, QStringLiteral("Leistungsaufnahme W"), selection.power,
                  QStringLiteral("Gesamtleistung an der Steckdose, möglichst gemessen."));
    electricity_entry = labeled_entry(
        rig_frame, *rig, 2, QStringLiteral("Strompreis"), selection.electricity_price,
        QStringLiteral("Vollständiger Arbeitspreis einschließlich Steuern und Umlagen."));
    electricity_unit_box = new QComboBox(rig_frame);
    electricity_unit_box->setObjectName(QStringLiteral("electricity_unit_box"));
    electricity_unit_box->setEditable(true);
    electricity_unit_box->setInsertPolicy(QComboBox::NoInsert);
    for (const char* unit : {"ct/kWh", "€/kWh", "EUR/kWh", "€/MWh", "EUR/MWh"})
        electricity_unit_box->addItem(QString::fromUtf8(unit));
    electricity_unit_box->setMinimumWidth(width_for_chars(*electricity_unit_box, 12));
    bind(selection.electricity_unit, *electricity_unit_box);
    attach_tooltip(*electricity_unit_box,
                   QStringLiteral("Frei bearbeitbare Einheit, zum Beispiel ct/kWh, €/kWh oder "
                                  "€/MWh. Die App rechnet den Wert intern in EUR/kWh um."));
    rig->addWidget(electricity_unit_box, 2, 2);
    labeled_entry(rig_frame, *rig, 3, QStringLiteral("Hardwarekosten €"), selection.hardware_cost,
                  QStringLiteral("Nur zusätzliche Hardwarekosten für das Mining."));
    labeled_entry(rig_frame, *rig, 4, QStringLiteral("Restwert Hardware €"),
                  selection.hardware_residual,
                  QStringLiteral("Vorsichtig geschätzter Restwert am Ende des Zeitraums."));
    labeled_entry(rig_frame, *rig, 5, QStringLiteral("Zeitraum Tage"), selection.horizon,
                  QStringLiteral("Vergleichszeitraum in Tagen."));
    auto* model_label = new QLabel(QStringLiteral("Auszahlungsmodell"), rig_frame);
    model_label->setContentsMargins(0, 3, 8, 3);
    rig->addWidget(model_label, 6, 0);
    auto* model = new QLabel(QStringLiteral("Solo auf diesem Rechner – 0 oder vollständiger Block"),
                             rig_frame);
    attach_tooltip(*model, QStringLiteral("Die App unterstützt ausschließlich Solo-Mining. Eine "
                                          "tatsächliche Auszahlung entsteht erst bei einem "
                                          "vollständig gefundenen Block."));
    rig->addWidget(model, 6, 1, 1, 2);
    auto* calc = button(
        rig_frame, QStringLiteral("Berechnen"), [this] { calculate(); },
        QStringLiteral("Berechnet Mining-Kosten, Break-even, Kursfaktoren und den Direktkauf."));
    rig->addWidget(calc, 7, 0, 1, 3);
    left_column->addWidget(rig_frame);
    left_column->addStretch(1);

    auto* right = new QWidget(split);
    auto* right_column = new QVBoxLayout(right);
    right_column->setContentsMargins(0, 0, 0, 0);
    right_column->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("Ergebnis"), right);
    heading->setFont(ui_font(11, QFont::Bold));
    right_column->addWidget(heading);
    right_column->addSpacing(5);
    result_text = text_with_scrollbars(right, 28);
    result_text->setObjectName(QStringLiteral("result_text"));
    right_column->addWidget(result_text, 1);
    odds_chart_slot = new QVBoxLayout;
    odds_chart_slot->setContentsMargins(0, 0, 0, 0);
    right_column->addLayout(odds_chart_slot);
    odds_chart = new OddsChart(
        {[](double days) {
             return QString::fromStdString(format_duration_days(days, DurationStyle::Report));
         },
         [](double value, int decimals) {
             return QString::fromStdString(format_number(value, decimals));
         }},
        right);
    odds_chart_slot->addSpacing(6);
    odds_chart_slot->addWidget(odds_chart);

    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
}

void MiningCostApp::show_live_data_error(const QString& message) {
    status_var.set(QStringLiteral("Live-Daten konnten nicht geladen werden."));
    source_var.set(message);
    log_warning("Live-Datenfehler: " + message.toStdString());
}

void MiningCostApp::refresh_live_data() {
    // Whatever was loading is of no use any more, even when nothing new is loaded.
    live_request_.drop();
    const QString coin = selection.coin.get();
    if (coin == QString::fromUtf8(CUSTOM_COIN)) {
        source_var.set(QStringLiteral("Manuelle Daten – keine Online-Abfrage."));
        return;
    }
    const CoinProfile* profile = nullptr;
    try {
        profile = &profile_by_name(coin.toStdString());
    } catch (const LookupError&) {
        show_live_data_error(QStringLiteral("Unbekanntes Coin-Profil: ") + coin);
        return;
    }
    if (!profile->live_data_supported) {
        source_var.set("Keine Live-Datenquelle für " + profile->ticker +
                       "; Werte manuell eintragen.");
        status_var.set(profile->name +
                       " stammt aus coins.json und verwendet manuelle Netzwerkwerte.");
        return;
    }
    status_var.set(coin + QStringLiteral("-Live-Daten werden geladen …"));
    // A reply for a coin no longer chosen is dropped even when no newer request replaced it.
    auto still_current = [this, coin] { return selection.coin.get() == coin; };
    live_request_.start(
        jobs_,
        [fetch = calls_.fetch_snapshot, key = profile->key](std::stop_token stop) {
            return fetch(key, stop);
        },
        [this, still_current](NetworkSnapshot snapshot) {
            if (!still_current()) return;
            price_var.set(format_general(snapshot.price_eur, 8));
            network_hashrate_var.set(format_general(snapshot.network_hashrate_hs, 12));
            reward_var.set(format_general(snapshot.block_reward_coin, 12));
            block_time_var.set(format_general(snapshot.block_time_seconds, 12));
            algorithm_var.set(snapshot.algorithm);
            source_var.set(snapshot.source_summary + "; Stand " + snapshot.fetched_at);
            status_var.set(snapshot.coin + "-Live-Daten geladen.");
            calculate();
        },
        [this, still_current](const std::exception_ptr& error) {
            if (!still_current()) return;
            show_live_data_error(QString::fromStdString(error_text(error)));
        });
}

SnapshotTexts MiningCostApp::snapshot_texts() const {
    return {
        selection.coin.text(), algorithm_var.text(),  price_var.text(), network_hashrate_var.text(),
        reward_var.text(),     block_time_var.text(), source_var.text()};
}

InputTexts MiningCostApp::input_texts() const {
    return {hashrate_var.text(),
            hashrate_unit_var.text(),
            selection.power.text(),
            selection.electricity_price.text(),
            selection.electricity_unit.text(),
            selection.hardware_cost.text(),
            selection.hardware_residual.text(),
            selection.horizon.text()};
}

NetworkSnapshot MiningCostApp::snapshot_from_fields() const {
    return snapshot_from_texts(snapshot_texts());
}

MiningInputs MiningCostApp::inputs_from_fields() const { return inputs_from_texts(input_texts()); }

void MiningCostApp::calculate() {
    Calculation calculation;
    try {
        calculation = calculate_form(snapshot_texts(), input_texts());
    } catch (const std::exception& e) {
        status_var.set(QString::fromStdString(user_message(e)));
        return;
    }
    // The chart explains the report above it, so an input error keeps both as they were.
    replace_text(*result_text, QString::fromStdString(calculation.report));
    odds_chart->set_result(calculation.result, calculation.horizon_days);
    status_var.set(QStringLiteral("Berechnung abgeschlossen."));
    update_hourly_cost();
    emit calculated();
}

void MiningCostApp::update_hourly_cost() {
    mining_cost_hour_var.set(hourly_cost_note(selection.power.text(),
                                              selection.electricity_price.text(),
                                              selection.electricity_unit.text()));
}

}  // namespace tarvelo::gui
