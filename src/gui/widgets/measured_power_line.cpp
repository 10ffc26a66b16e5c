#include "gui/widgets/measured_power_line.h"

#include "gui/support/qt_text.h"
#include "gui/widgets/tooltip.h"

#include "common/german_numbers.h"
#include "core/mining_core.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <string>

namespace tarvelo::gui {

namespace {

std::string watts_text(double watts) { return format_number(watts, 1) + " W"; }

// Three significant digits: "83,3 H/J", "12.346 H/J", "0,0456 H/J".
std::string efficiency_text(double hashes_per_joule) {
    const int magnitude = static_cast<int>(std::floor(std::log10(hashes_per_joule)));
    return "Effizienz: " + format_number(hashes_per_joule, std::clamp(2 - magnitude, 0, 6)) +
           " H/J";
}

bool any_source_readable(const PowerMeasurement& m) {
    return std::any_of(m.sources.begin(), m.sources.end(),
                       [](const PowerSourceResult& s) { return s.reason.empty(); });
}

// When nothing has a value yet: the first interval is still running, or nothing can be read.
std::string without_value(const PowerMeasurement& m) {
    return any_source_readable(m) ? "erster Messwert folgt" : "keine Quelle messbar";
}

// "Leistung gemessen: CPU-Paket 54,2 W · GPU 0 (…) 115,0 W · Summe 169,2 W" over the latest
// interval.
std::string current_line(const PowerMeasurement& m) {
    std::string line = "Leistung gemessen: ";
    const auto total = m.latest_total_watts();
    if (!total) return line + without_value(m);
    for (const auto& s : m.sources)
        if (s.latest_watts) line += s.name + " " + watts_text(*s.latest_watts) + " · ";
    return line + "Summe " + watts_text(*total);
}

std::string compact_line(const PowerMeasurement& m, bool averaged,
                         std::optional<double> eur_per_kwh) {
    const auto watts = averaged ? m.total_watts() : m.latest_total_watts();
    std::string line = averaged ? "Gemessene Leistung im Mittel: " : "Gemessene Leistung: ";
    if (!watts) return line + without_value(m);
    line += watts_text(*watts) + (averaged ? " · Stromkosten: " : " · Stromkosten laufend: ");
    if (!eur_per_kwh) return line + "Strompreis prüfen";
    return line + format_number(electricity_cost_per_hour(*watts, *eur_per_kwh), 4) +
           " € pro Stunde";
}

// "{name}: {reason}" for every source without a value.
QString reason_lines(const PowerMeasurement& m) {
    QStringList lines;
    for (const auto& s : m.sources)
        if (!s.reason.empty()) lines << qstring(s.name + ": " + s.reason);
    return lines.join(QLatin1Char('\n'));
}

QString note_text() {
    return QStringLiteral("Hinweis: ") + qstring(MEASURED_POWER_NOTE) + QLatin1Char('.');
}

QLabel* wrapping_label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

MeasuredPowerLine::MeasuredPowerLine(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(0, 1);
    figures_ = wrapping_label(this, "measured_power_figures");
    grid->addWidget(figures_, 0, 0);
    new ToolTip(figures_, note_text());
    if (mode_ == Mode::full) {
        adopt_ = new QPushButton(QStringLiteral("Gemessene Leistung übernehmen"), this);
        adopt_->setObjectName(QStringLiteral("measured_power_adopt"));
        grid->addWidget(adopt_, 0, 1, Qt::AlignTop);
        new ToolTip(adopt_, QStringLiteral("Übernimmt die gemessene Summe als "
                                           "Leistungsaufnahme in die Kalkulation.\n") +
                                note_text());
        connect(adopt_, &QPushButton::clicked, this, [this] {
            if (adoptable_) emit adopt_requested(*adoptable_);
        });
        efficiency_ = wrapping_label(this, "measured_power_efficiency");
        grid->addWidget(efficiency_, 1, 0, 1, 2);
    }
    reasons_ = wrapping_label(this, "measured_power_reasons");
    grid->addWidget(reasons_, 2, 0, 1, 2);
    if (mode_ == Mode::full) {
        note_ = wrapping_label(this, "measured_power_note");
        note_->setText(note_text());
        grid->addWidget(note_, 3, 0, 1, 2);
    }
    // Spare height stays below the lines instead of opening gaps between them.
    grid->setRowStretch(4, 1);
    render();
}

void MeasuredPowerLine::show_current(const PowerMeasurement& measurement) {
    measurement_ = measurement;
    final_ = false;
    hashrate_hs_.reset();
    render();
}

void MeasuredPowerLine::show_final(const PowerMeasurement& measurement,
                                   std::optional<double> hashrate_hs) {
    measurement_ = measurement;
    final_ = true;
    hashrate_hs_ = hashrate_hs;
    render();
}

void MeasuredPowerLine::clear() {
    measurement_.reset();
    final_ = false;
    hashrate_hs_.reset();
    render();
}

void MeasuredPowerLine::set_electricity_price(std::optional<double> eur_per_kwh) {
    eur_per_kwh_ = eur_per_kwh;
    render();
}

QString MeasuredPowerLine::text() const { return figures_->text(); }

void MeasuredPowerLine::render() {
    adoptable_.reset();
    if (!measurement_) {
        figures_->setText(QStringLiteral("Gemessene Leistung: noch keine Messung"));
        reasons_->hide();
        if (mode_ == Mode::full) {
            efficiency_->hide();
            note_->hide();
            adopt_->setEnabled(false);
        }
        return;
    }
    const PowerMeasurement& m = *measurement_;
    const QString reasons = reason_lines(m);
    reasons_->setText(reasons);
    if (mode_ == Mode::compact) {
        figures_->setText(qstring(compact_line(m, final_, eur_per_kwh_)));
        // The mining page names the reasons only when nothing at all can be measured.
        reasons_->setVisible(!any_source_readable(m));
        return;
    }
    reasons_->setVisible(!reasons.isEmpty());
    if (!final_) {
        figures_->setText(qstring(current_line(m)));
        efficiency_->hide();
        note_->hide();
        adopt_->setEnabled(false);
        return;
    }
    figures_->setText(qstring(measured_power_line(m)));
    auto efficiency = hashrate_hs_ ? hashes_per_joule(*hashrate_hs_, m) : std::nullopt;
    if (efficiency && !(*efficiency > 0)) efficiency.reset();
    efficiency_->setText(efficiency ? qstring(efficiency_text(*efficiency)) : QString());
    efficiency_->setVisible(efficiency.has_value());
    const auto total = m.total_watts();
    note_->setVisible(total.has_value());
    // The field gets the sum as the line shows it.
    if (total && std::round(*total * 10.0) > 0) adoptable_ = std::round(*total * 10.0) / 10.0;
    adopt_->setEnabled(adoptable_.has_value());
}

}  // namespace tarvelo::gui
