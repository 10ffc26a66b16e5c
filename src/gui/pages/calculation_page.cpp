#include "gui/pages/calculation_page.h"

#include "common/errors.h"
#include "common/german_numbers.h"
#include "common/numbers.h"
#include "common/text.h"
#include "core/coin_catalog.h"
#include "core/coin_profiles.h"
#include "gui/support/log_file.h"
#include "gui/support/qt_text.h"
#include "gui/support/ui_font.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/labeled_entry.h"
#include "gui/widgets/odds_chart.h"
#include "gui/widgets/text_area.h"
#include "reports/calculation_report.h"
#include "state/settings_store.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace tarvelo::gui {

CalculationPage::CalculationPage(PageContext page, FetchSnapshot fetch,
                                 VolatilityFetch fetch_volatility, QWidget* parent)
    : QWidget(parent), page_(page), fetch_(std::move(fetch)) {
    Selection& selection = page_.selection;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* split = new QSplitter(Qt::Horizontal, this);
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
    coin_box_ = new QComboBox(coin_frame);
    coin_box_->setObjectName(QStringLiteral("calculation_coin_box"));
    for (const std::string& name : coin_names()) coin_box_->addItem(QString::fromStdString(name));
    coin_box_->addItem(qstring(CUSTOM_COIN_NAME));
    bind(selection.coin, *coin_box_);
    connect(coin_box_, &QComboBox::activated, this,
            [this] { page_.selection.choose_coin(coin_box_->currentText()); });
    attach_tooltip(*coin_box_, QStringLiteral("Wählt ein Live-Profil oder manuelle Eingaben."));
    coin_grid->addWidget(coin_box_, 0, 1);
    labeled_entry(coin_frame, *coin_grid, 1, QStringLiteral("Algorithmus"), selection.algorithm,
                  QStringLiteral("Mining-Algorithmus."));
    labeled_entry(coin_frame, *coin_grid, 2, QStringLiteral("Kurs in €"), selection.price,
                  QStringLiteral("Aktueller oder eigener Coin-Kurs."));
    labeled_entry(coin_frame, *coin_grid, 3, QStringLiteral("Netzwerk-Hashrate H/s"),
                  selection.network_hashrate,
                  QStringLiteral("Gesamte Netzwerkleistung in Hashes pro Sekunde."));
    labeled_entry(coin_frame, *coin_grid, 4, QStringLiteral("Blockbelohnung"),
                  selection.block_reward,
                  QStringLiteral("Coins je Block ohne unbekannte Gebühren."));
    labeled_entry(coin_frame, *coin_grid, 5, QStringLiteral("Blockzeit in s"), selection.block_time,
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
    bind(selection.source, *source);
    // A wrapped label in a grid gets the height of its unwrapped text; give it what it needs.
    auto fit_source = [source] { source->setMinimumHeight(source->heightForWidth(330)); };
    fit_source();
    connect(&selection.source, &TextVar::changed, source, fit_source);
    coin_grid->addWidget(source, 7, 0, 1, 2);
    left_column->addWidget(coin_frame);

    auto* rig_frame = new QGroupBox(QStringLiteral("Eigener Rechner und Kosten"), left);
    auto* rig = new QGridLayout(rig_frame);
    rig->setContentsMargins(8, 8, 8, 8);
    rig->setColumnStretch(1, 1);
    labeled_entry(rig_frame, *rig, 0, QStringLiteral("Hashrate"), selection.hashrate,
                  QStringLiteral("Gemessene coin-spezifische Hashrate. Der synthetische CPU-Test "
                                 "ist hierfür nicht geeignet."));
    auto* unit_box = new QComboBox(rig_frame);
    unit_box->setObjectName(QStringLiteral("hashrate_unit_box"));
    for (const HashrateUnit& unit : HASHRATE_UNITS) unit_box->addItem(qstring(unit.name));
    bind(selection.hashrate_unit, *unit_box);
    attach_tooltip(*unit_box, QStringLiteral("Einheit der eingegebenen Hashrate."));
    rig->addWidget(unit_box, 0, 2);
    labeled_entry(rig_frame, *rig, 1, QStringLiteral("Leistungsaufnahme W"), selection.power,
                  QStringLiteral("Gesamtleistung an der Steckdose, möglichst gemessen."));
    labeled_entry(rig_frame, *rig, 2, QStringLiteral("Strompreis"), selection.electricity_price,
                  QStringLiteral("Vollständiger Arbeitspreis einschließlich Steuern und Umlagen."))
        ->setObjectName(QStringLiteral("electricity_price_entry"));
    auto* electricity_unit_box = new QComboBox(rig_frame);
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
    result_text_ = text_with_scrollbars(right, 28);
    result_text_->setObjectName(QStringLiteral("result_text"));
    right_column->addWidget(result_text_, 1);
    right_column->addSpacing(6);
    odds_chart_ = new OddsChart(
        {[](double days) {
             return QString::fromStdString(format_duration_days(days, DurationStyle::Report));
         },
         [](double value, int decimals) {
             return QString::fromStdString(format_number(value, decimals));
         }},
        right);
    right_column->addWidget(odds_chart_);
    profit_odds_ = new ProfitOddsPanel(
        [](double value, int decimals) {
            return QString::fromStdString(format_number(value, decimals));
        },
        std::move(fetch_volatility), this);
    profit_odds_->volatility().set(page_.settings.volatility_pct);
    profit_odds_->drift().set(page_.settings.drift_pct);
    profit_odds_->pool_fee().set(page_.settings.pool_fee_pct);
    for (TextVar* field :
         {&profit_odds_->volatility(), &profit_odds_->drift(), &profit_odds_->pool_fee()})
        connect(field, &TextVar::changed, this, [this] { publish_price_swings(); });
    connect(profit_odds_, &ProfitOddsPanel::volatility_finished, this,
            [this] { publish_price_swings(); });

    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    // The form and the report keep their height; the probability of profit follows below over
    // the page's whole width, and the page scrolls to it.
    split->setMinimumHeight(split->sizeHint().height());
    outer->addSpacing(10);
    outer->addWidget(profit_odds_);

    connect(&selection, &Selection::coin_chosen, this, [this] { apply_coin_defaults(); });
    apply_coin_defaults();
    connect(&selection, &Selection::hashrate_measured, this,
            &CalculationPage::adopt_measured_hashrate);
}

void CalculationPage::store_settings(Settings& out) const {
    out.volatility_pct = profit_odds_->volatility().text();
    out.drift_pct = profit_odds_->drift().text();
    out.pool_fee_pct = profit_odds_->pool_fee().text();
}

void CalculationPage::publish_price_swings() {
    page_.selection.set_price_swings(
        {profit_odds_->known_volatilities(), profit_odds_->drift_fraction().value_or(0.0)});
}

void CalculationPage::close_jobs() {
    profit_odds_->close_jobs();
    live_request_.drop();
    jobs_.close();
}

void CalculationPage::apply_coin_defaults() {
    Selection& selection = page_.selection;
    const std::string coin = selection.coin.text();
    const CoinProfile* known = find_profile_by_name(coin);
    profit_odds_->set_coin(known != nullptr ? known->key : std::string());
    publish_price_swings();  // a typed swing belongs to the coin now chosen
    if (coin == CUSTOM_COIN_NAME) {
        live_request_.drop();
        selection.algorithm.set(qstring(CUSTOM_COIN_NAME));
        selection.source.set(QStringLiteral("Manuelle Daten – keine Online-Abfrage."));
        return;
    }
    const CoinProfile* profile = nullptr;
    try {
        profile = &profile_by_name(coin);
    } catch (const LookupError&) {
        live_request_.drop();
        page_.status.set("Unbekanntes Coin-Profil: " + coin);
        return;
    }
    selection.algorithm.set(profile->algorithm);
    selection.hashrate.set(profile->default_hashrate);
    selection.hashrate_unit.set(profile->default_hashrate_unit);
    selection.source.set(profile->ticker + " · " + profile->hardware_class + ": " +
                         profile->calculation_note);
    if (profile->live_data_supported) {
        refresh_live_data();
        return;
    }
    live_request_.drop();
    for (TextVar* var : {&selection.price, &selection.network_hashrate, &selection.block_reward,
                         &selection.block_time})
        var->set(QString());
    const std::string catalog = default_catalog_path().filename().string();
    selection.source.set(profile->ticker + " aus " + catalog +
                         ": Keine Live-Datenquelle eingerichtet; Netzwerkwerte manuell eintragen.");
    page_.status.set(profile->name + " wurde dynamisch aus " + catalog + " geladen.");
}

void CalculationPage::adopt_measured_hashrate(double hashes_per_second, bool coin_changed) {
    Selection& selection = page_.selection;
    selection.algorithm.set(QStringLiteral("RandomX"));
    selection.hashrate.set(format_general(hashes_per_second, 6));
    selection.hashrate_unit.set(QStringLiteral("H/s"));
    // A newly chosen coin is loading its live data already.
    if (!coin_changed) refresh_live_data();
}

void CalculationPage::show_live_data_error(const QString& message) {
    page_.status.set(QStringLiteral("Live-Daten konnten nicht geladen werden."));
    page_.selection.source.set(message);
    log_warning("Live-Datenfehler: " + message.toStdString());
}

void CalculationPage::refresh_live_data() {
    Selection& selection = page_.selection;
    // Whatever was loading is of no use any more, even when nothing new is loaded.
    live_request_.drop();
    const QString coin = selection.coin.get();
    if (coin == qstring(CUSTOM_COIN_NAME)) {
        selection.source.set(QStringLiteral("Manuelle Daten – keine Online-Abfrage."));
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
        selection.source.set("Keine Live-Datenquelle für " + profile->ticker +
                             "; Werte manuell eintragen.");
        page_.status.set(profile->name +
                         " stammt aus coins.json und verwendet manuelle Netzwerkwerte.");
        return;
    }
    page_.status.set(coin + QStringLiteral("-Live-Daten werden geladen …"));
    // A reply for a coin no longer chosen is dropped even when no newer request replaced it.
    auto still_current = [&selection, coin] { return selection.coin.get() == coin; };
    live_request_.start(
        jobs_,
        [fetch = fetch_, key = profile->key](std::stop_token stop) { return fetch(key, stop); },
        [this, still_current](NetworkSnapshot snapshot) {
            if (!still_current()) return;
            Selection& selection = page_.selection;
            selection.price.set(format_general(snapshot.price_eur, 8));
            selection.network_hashrate.set(format_general(snapshot.network_hashrate_hs, 12));
            selection.block_reward.set(format_general(snapshot.block_reward_coin, 12));
            selection.block_time.set(format_general(snapshot.block_time_seconds, 12));
            selection.algorithm.set(snapshot.algorithm);
            selection.source.set(snapshot.source_summary + "; Stand " + snapshot.fetched_at);
            page_.status.set(snapshot.coin + "-Live-Daten geladen.");
            calculate();
        },
        [this, still_current](const std::exception_ptr& error) {
            if (!still_current()) return;
            show_live_data_error(QString::fromStdString(error_text(error)));
        });
}

void CalculationPage::calculate() {
    Calculation calculation;
    try {
        calculation =
            calculate_form(page_.selection.snapshot_texts(), page_.selection.input_texts());
    } catch (const std::exception& e) {
        page_.status.set(QString::fromStdString(user_message(e)));
        return;
    }
    // The chart explains the report above it, so an input error keeps both as they were.
    replace_text(*result_text_, QString::fromStdString(calculation.report));
    odds_chart_->set_result(calculation.result, calculation.horizon_days);
    profit_odds_->show_calculation(calculation.snapshot, calculation.inputs);
    page_.status.set(QStringLiteral("Berechnung abgeschlossen."));
    emit calculated();
}

}  // namespace tarvelo::gui
