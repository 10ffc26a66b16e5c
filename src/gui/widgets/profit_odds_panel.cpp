#include "gui/widgets/profit_odds_panel.h"

#include "common/errors.h"
#include "common/german_numbers.h"
#include "gui/support/qt_text.h"
#include "gui/widgets/labeled_entry.h"
#include "gui/widgets/profit_odds_grid.h"
#include "gui/widgets/tooltip.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tarvelo::gui {

namespace {

constexpr int FIELDS_WIDTH = 290;

QString u8(const char* text) { return QString::fromUtf8(text); }

struct OddsResult {
    ProfitOddsInputs inputs;
    ProfitOdds odds;
    ProfitOddsGridResult grid;
};

const char* const MISSING_SWING =
    "Ohne Kursschwankung lässt sich die Gewinnchance nicht berechnen; bitte eine Kursschwankung "
    "in % pro Jahr eintragen.";

}  // namespace

ProfitOddsPanel::ProfitOddsPanel(NumberText number, VolatilityFetch fetch, QWidget* parent)
    : QWidget(parent), number_(std::move(number)), fetch_(std::move(fetch)) {
    setObjectName(QStringLiteral("profit_odds_panel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    outer->addLayout(top);

    auto* fields = new QWidget(this);
    fields->setFixedWidth(FIELDS_WIDTH);
    auto* form = new QGridLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    form->setColumnStretch(1, 1);
    const auto entry = [&](int row, const char* label, TextVar& var, const char* name,
                           const char* tooltip) {
        QLineEdit* e = labeled_entry(fields, *form, row, u8(label), var, 9);
        e->setObjectName(u8(name));
        new ToolTip(e, u8(tooltip));
        // Return or leaving a changed field shows the odds with the new value at once.
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            if (!e->isModified()) return;
            e->setModified(false);
            recalculate();
        });
        return e;
    };
    volatility_entry_ =
        entry(0, "Kursschwankung % p. a.", volatility_, "volatility_entry",
              "Jährliche Schwankung des Coin-Kurses in Prozent. Leer lassen, um die Schätzung aus "
              "den Tagesschlusskursen des letzten Jahres zu verwenden.");
    entry(1, "Kurstrend % p. a.", drift_, "drift_entry",
          "Erwartete Kursänderung pro Jahr in Prozent; 0 nimmt keinen Trend an.");
    pool_fee_entry_ = entry(
        2, "Pool-Gebühr %", pool_fee_, "pool_fee_entry",
        "Gebühr eines Pools in Prozent, nur für den Vergleich mit Pool-Mining. Tarvelo bereitet "
        "weiterhin nur Solo-Mining vor.");
    auto* source = new QLabel(fields);
    source->setObjectName(QStringLiteral("volatility_source_line"));
    source->setWordWrap(true);
    source->setTextFormat(Qt::PlainText);
    source->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    source->setContentsMargins(0, 4, 0, 0);
    bind(source_, *source);
    // A wrapped label in a grid gets the height of its unwrapped text; give it what it needs.
    const auto fit_source = [source] {
        source->setMinimumHeight(source->heightForWidth(FIELDS_WIDTH));
    };
    connect(&source_, &TextVar::changed, source, fit_source);
    form->addWidget(source, 3, 0, 1, 2);
    load_button_ = new QPushButton(u8("Kursschwankung laden"), fields);
    load_button_->setObjectName(QStringLiteral("volatility_load_button"));
    load_button_->setEnabled(false);  // until a coin with a price history is chosen
    new ToolTip(load_button_,
                u8("Lädt die Tagesschlusskurse des letzten Jahres vom Kursdienst des Coins und "
                   "verwendet die daraus geschätzte Schwankung statt einer eigenen Angabe."));
    connect(load_button_, &QPushButton::clicked, this, [this] { load_volatility(); });
    form->addWidget(load_button_, 4, 0, 1, 2);
    form->setRowStretch(5, 1);
    top->addWidget(fields, 0, Qt::AlignTop);

    grid_ = new ProfitOddsGrid(number_, this);
    top->addWidget(grid_, 1);
    chart_ = new ProfitOddsChart(number_, this);
    outer->addWidget(chart_, 1);

    connect(&volatility_, &TextVar::changed, this, [this] { update_source_line(); });
    update_source_line();
    fit_source();
}

ProfitOddsPanel::~ProfitOddsPanel() { close_jobs(); }

void ProfitOddsPanel::close_jobs() { jobs_.close(); }

QString ProfitOddsPanel::source_text() const { return source_.get(); }

QString ProfitOddsPanel::percent_text(double fraction) const {
    return number_(fraction * 100.0, 0) + u8(" % p. a.");
}

void ProfitOddsPanel::set_coin(const std::string& coin_key) {
    if (coin_key == coin_key_) return;
    coin_key_ = coin_key;
    has_history_ = !coin_key.empty() && has_price_history(coin_key);
    volatility_request_.drop();
    fetching_ = false;
    fetch_error_.clear();
    // The previous coin's odds say nothing about this one.
    last_.reset();
    odds_request_.drop();
    chart_->clear(u8("Die Gewinnchance erscheint nach einer Berechnung."));
    grid_->clear(u8("Die Gewinnchance nach Kurs und Strompreis erscheint nach einer Berechnung."));
    load_button_->setEnabled(has_history_);
    update_source_line();
}

void ProfitOddsPanel::load_volatility() {
    if (has_history_) fetch_volatility(true);
}

void ProfitOddsPanel::fetch_volatility(bool replace_typed) {
    const std::string key = coin_key_;
    fetching_ = true;
    fetch_error_.clear();
    update_source_line();
    volatility_request_.start(
        jobs_, [fetch = fetch_, key](std::stop_token stop) { return fetch(key, stop); },
        [this, key, replace_typed](VolatilityEstimate estimate) {
            estimates_[key] = std::move(estimate);
            fetching_ = false;
            const bool typed = !volatility_.get().trimmed().isEmpty();
            if (replace_typed && typed) {
                volatility_.set(QString());  // updates the source line
            } else {
                update_source_line();
            }
            if (replace_typed || !typed) compute();
            emit volatility_finished();
        },
        [this, key](const std::exception_ptr& error) {
            volatility_failed(key, qstring(error_text(error)));
        });
}

void ProfitOddsPanel::volatility_failed(const std::string& coin_key, const QString& message) {
    if (coin_key != coin_key_) return;
    fetching_ = false;
    fetch_error_ = message;
    update_source_line();
    // The typed or last value still counts; without one the chart says what is missing.
    if (volatility_.get().trimmed().isEmpty()) compute();
    emit volatility_finished();
}

ProfitOddsPanel::Swing ProfitOddsPanel::current_swing() const {
    const QString typed = volatility_.get().trimmed();
    if (!typed.isEmpty()) {
        try {
            return {parse_number(typed.toStdString(), "Kursschwankung") / 100.0, {}};
        } catch (const InvalidValueError& e) {
            return {std::nullopt, u8(e.what())};
        }
    }
    if (const auto it = estimates_.find(coin_key_); has_history_ && it != estimates_.end())
        return {it->second.volatility, {}};
    if (fetching_)
        return {std::nullopt,
                u8("Die Kursschwankung wird geladen; danach erscheint die Gewinnchance.")};
    return {std::nullopt, u8(MISSING_SWING)};
}

void ProfitOddsPanel::update_source_line() {
    const QString typed = volatility_.get().trimmed();
    const auto estimate = estimates_.find(coin_key_);
    const bool known = has_history_ && estimate != estimates_.end();
    volatility_entry_->setPlaceholderText(
        known ? number_(estimate->second.volatility * 100.0, 0) + u8(" geschätzt") : QString());

    QString own;
    if (!typed.isEmpty()) {
        const Swing swing = current_swing();
        own = swing.volatility
                  ? qstring(format_flexible_number(*swing.volatility * 100.0, 4)) + u8(" % p. a.")
                  : QString();
    }
    QString line;
    if (!fetch_error_.isEmpty()) {
        if (!typed.isEmpty()) {
            line = own.isEmpty() ? u8("Die Kursschwankung konnte nicht geladen werden, und die "
                                      "eigene Angabe ist keine gültige Zahl.")
                                 : u8("Die Kursschwankung konnte nicht geladen werden; es gilt "
                                      "die eigene Angabe von ") +
                                       own;
        } else if (known) {
            line = u8("Die Kursschwankung konnte nicht neu geladen werden; es gilt weiter ") +
                   percent_text(estimate->second.volatility) + u8(", ") +
                   qstring(volatility_source_text(estimate->second)) + u8(".");
        } else {
            line =
                u8("Die Kursschwankung konnte nicht geladen werden; bitte eine eigene "
                   "Kursschwankung eintragen.");
        }
        line += u8(" ") + fetch_error_;
    } else if (!typed.isEmpty()) {
        line = own.isEmpty() ? u8("Die eigene Kursschwankung ist keine gültige Zahl.")
                             : u8("Schwankung ") + own + u8(", eigene Angabe");
    } else if (known) {
        line = u8("Schwankung ") + percent_text(estimate->second.volatility) + u8(", ") +
               qstring(volatility_source_text(estimate->second));
    } else if (fetching_) {
        line =
            u8("Die Kursschwankung wird aus den Tagesschlusskursen des letzten Jahres "
               "geladen …");
    } else if (has_history_) {
        line =
            u8("Die Kursschwankung wird mit der Berechnung aus den Tagesschlusskursen des "
               "letzten Jahres geladen.");
    } else if (coin_key_.empty()) {
        line =
            u8("Für eigene Coins gibt es keinen Kursverlauf; bitte die Kursschwankung "
               "eintragen.");
    } else {
        line =
            u8("Für diesen Coin gibt es keinen Kursverlauf; bitte die Kursschwankung "
               "eintragen.");
    }
    source_.set(line);
}

std::map<std::string, double, std::less<>> ProfitOddsPanel::known_volatilities() const {
    std::map<std::string, double, std::less<>> known;
    for (const auto& [key, estimate] : estimates_) known.emplace(key, estimate.volatility);
    if (!volatility_.get().trimmed().isEmpty() && !coin_key_.empty()) {
        if (const auto typed = current_swing().volatility)
            known[coin_key_] = *typed;
        else
            known.erase(coin_key_);
    }
    return known;
}

std::optional<double> ProfitOddsPanel::drift_fraction() const {
    try {
        return parse_number(drift_.text(), "Kurstrend") / 100.0;
    } catch (const InvalidValueError&) {
        return std::nullopt;
    }
}

void ProfitOddsPanel::show_calculation(const NetworkSnapshot& snapshot,
                                       const MiningInputs& inputs) {
    last_ = Calculation{snapshot, inputs};
    recalculate();
}

void ProfitOddsPanel::recalculate() {
    if (!last_) return;
    // An estimate moves little within a day: each coin's is loaded once, the button loads anew.
    if (has_history_ && volatility_.get().trimmed().isEmpty() && !fetching_ &&
        estimates_.find(coin_key_) == estimates_.end())
        fetch_volatility(false);
    compute();
}

void ProfitOddsPanel::show_error(const QString& message) {
    // Whatever was still being computed would replace the message.
    odds_request_.drop();
    chart_->clear(message);
    grid_->clear(message);
}

void ProfitOddsPanel::compute() {
    if (!last_) return;
    const Swing swing = current_swing();
    if (!swing.volatility) return show_error(swing.missing);
    ProfitOddsInputs in;
    try {
        const double drift = parse_number(drift_.text(), "Kurstrend") / 100.0;
        const double fee = parse_number(pool_fee_.text(), "Pool-Gebühr") / 100.0;
        in = profit_odds_inputs(last_->snapshot, last_->inputs, *swing.volatility, drift, fee);
        validate_profit_odds_inputs(in);
    } catch (const InvalidValueError& e) {
        return show_error(u8(e.what()));
    }
    const double kwh = last_->inputs.electricity_eur_per_kwh;
    odds_request_.start(
        jobs_,
        [in](std::stop_token stop) {
            OddsResult result{in, calculate_profit_odds(in), {}};
            if (stop.stop_requested()) throw CancelledError();
            result.grid = profit_odds_grid(in);
            return result;
        },
        [this, kwh](OddsResult result) {
            chart_->set_odds(result.odds, result.inputs);
            grid_->set_grid(result.grid, kwh);
            emit odds_shown();
        },
        [this](const std::exception_ptr& error) { show_error(qstring(error_text(error))); });
}

}  // namespace tarvelo::gui
