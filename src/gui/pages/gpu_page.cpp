/*
 * Builds the GPU ranking page: a price entry with a freely editable unit, an editable GPU name box
 * filled from the system probe, and buttons to load the ranking, open the external page, and match
 * again locally. Loading converts the price to USD/kWh and fetches the ranking on a worker through
 * LatestRequest, passing only that price. On success the snapshot and the typed price text are
 * kept, and render matches the typed GPU name against the loaded entries on the GUI thread. The
 * price goes back to the settings in two forms: the typed value and unit, and a converted USD/kWh
 * figure.
 */
#include "gui/pages/gpu_page.h"

#include "common/errors.h"
#include "common/german_numbers.h"
#include "common/numbers.h"
#include "common/text.h"
#include "core/electricity_price.h"
#include "gui/support/log_file.h"
#include "gui/support/qt_text.h"
#include "gui/support/ui_font.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/labeled_entry.h"
#include "platform/process.h"
#include "state/settings_store.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace tarvelo::gui {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// The stored GPU-ranking price for the window: US cents per kWh, as an entry shows a number.
QString whattomine_start_value(const Settings& s) {
    // An empty stored value falls back to the USD/kWh field, which then goes with the default unit
    // below.
    const std::string value =
        s.whattomine_cost_value.empty() ? s.whattomine_cost_usd_kwh : s.whattomine_cost_value;
    const std::string unit = s.whattomine_cost_unit.empty() ? "USD/kWh" : s.whattomine_cost_unit;
    double usd_per_kwh = 0.0;
    try {
        usd_per_kwh = price_per_kwh(value, unit, "USD", "WhatToMine-Strompreis");
    } catch (const std::exception&) {
        try {
            // Second attempt: the USD/kWh field with its fixed unit.
            usd_per_kwh =
                price_per_kwh(s.whattomine_cost_usd_kwh, "USD/kWh", "USD", "WhatToMine-Strompreis");
        } catch (const std::exception&) {
            // Neither stored value is a price (a hand-edited file): show the text as stored.
            return qstring(value);
        }
    }
    // Dollars become cents; for example 0.12 USD/kWh shows as 12.
    return qstring(format_entry_number(usd_per_kwh * 100.0, 6));
}

// Wraps at the given width, and the text can be selected with the mouse.
QLabel* wrapped_label(QWidget* parent, const QString& text, int wrap_width) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setMaximumWidth(wrap_width);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

GpuPage::GpuPage(PageContext page, QMenu& view_menu, QWidget* parent)
    : QWidget(parent), page_(page) {
    // Set before the entry is created and bound, so the entry starts with the stored price.
    cost_.set(whattomine_start_value(page_.settings));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    auto* title = new QLabel(u8("WhatToMine-GPU-Vergleich"), this);
    title->setFont(ui_font(11, QFont::Bold));
    layout->addWidget(title);
    layout->addSpacing(3);
    layout->addWidget(wrapped_label(
        this,
        u8("Die externe Rangliste liefert typische GPU-Referenzwerte und eine Momentaufnahme. Sie "
           "ersetzt weder den eigenen Miner-Benchmark noch eine Messung der Gesamtleistung an der "
           "Steckdose."),
        980));
    layout->addSpacing(9);

    auto* query = new QGroupBox(u8("Abfrage und lokaler GPU-Abgleich"), this);
    auto* grid = new QGridLayout(query);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(2, 1);
    cost_entry_ = labeled_entry(query, *grid, 0, u8("Strompreis"), cost_,
                                u8("Strompreis für die externe WhatToMine-Rangliste."), 16);
    cost_entry_->setObjectName(u8("whattomine_cost_entry"));
    unit_box_ = new QComboBox(query);
    unit_box_->setObjectName(u8("whattomine_unit_box"));
    unit_box_->setEditable(true);
    unit_box_->setInsertPolicy(QComboBox::NoInsert);
    // With NoInsert, a unit the user types is used but is never added to the suggestions.
    for (const std::string& unit : USD_UNIT_SUGGESTIONS) unit_box_->addItem(qstring(unit));
    unit_box_->setMinimumWidth(width_for_chars(*unit_box_, 14));
    bind(cost_unit_, *unit_box_);
    attach_tooltip(*unit_box_,
                   u8("Frei bearbeitbare Einheit, zum Beispiel ct/kWh, USD/kWh oder USD/MWh. "
                      "Die App rechnet sie für WhatToMine in USD/kWh um."));
    auto* unit_cell = new QHBoxLayout;
    unit_cell->setContentsMargins(5, 3, 0, 3);
    unit_cell->addWidget(unit_box_);
    unit_cell->addStretch(1);
    grid->addLayout(unit_cell, 0, 2);

    auto* gpu_label = new QLabel(u8("GPU auf diesem Rechner"), query);
    gpu_label->setContentsMargins(0, 3, 8, 3);
    grid->addWidget(gpu_label, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    gpu_box_ = new QComboBox(query);
    gpu_box_->setObjectName(u8("whattomine_gpu_box"));
    gpu_box_->setEditable(true);
    gpu_box_->setInsertPolicy(QComboBox::NoInsert);
    // Fills the choices before the binding; adopt_system at the end of the constructor fills them
    // again.
    refresh_gpu_choices();
    bind(gpu_, *gpu_box_);
    attach_tooltip(*gpu_box_, u8("Windows-GPU auswählen oder einen Modellnamen eingeben. Der "
                                 "Abgleich erfolgt lokal."));
    // Only choosing an item or pressing Return matches again; plain typing waits for that or for
    // the rematch button.
    connect(gpu_box_, &QComboBox::activated, this, [this] { render(); });
    connect(gpu_box_->lineEdit(), &QLineEdit::returnPressed, this, [this] { render(); });
    auto* gpu_cell = new QVBoxLayout;
    gpu_cell->setContentsMargins(0, 3, 0, 3);
    gpu_cell->addWidget(gpu_box_);
    grid->addLayout(gpu_cell, 1, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 3);
    buttons->setSpacing(6);
    load_button_ = button(
        query, u8("WhatToMine-Daten laden"), [this] { refresh(); },
        u8("Lädt die öffentliche GPU-Rangliste mit NVIDIA, AMD und Sortierung nach Effizienz."));
    open_button_ = button(
        query, u8("Originalseite öffnen"), [this] { open_whattomine(); },
        u8("Öffnet die WhatToMine-GPU-Seite mit dem eingetragenen Strompreis und denselben "
           "Filtern."));
    rematch_button_ = button(
        query, u8("GPU erneut abgleichen"), [this] { render(); },
        u8("Gleicht den eingegebenen GPU-Namen lokal mit den bereits geladenen Einträgen ab."));
    for (QPushButton* b : {load_button_, open_button_, rematch_button_}) buttons->addWidget(b);
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, 0, 1, 3);

    auto* source = wrapped_label(query, QString(), 930);
    source->setObjectName(u8("whattomine_source"));
    source->setContentsMargins(0, 5, 0, 0);
    bind(source_, *source);
    grid->addWidget(source, 3, 0, 1, 3);
    layout->addWidget(query);
    layout->addSpacing(8);

    auto* overview = new QGroupBox(u8("Berichtsübersicht"), this);
    auto* overview_layout = new QVBoxLayout(overview);
    overview_layout->setContentsMargins(8, 5, 8, 5);
    auto* summary = wrapped_label(overview, QString(), 940);
    summary->setObjectName(u8("whattomine_summary"));
    summary->setFont(ui_font(9, QFont::Bold));
    bind(summary_, *summary);
    overview_layout->addWidget(summary);
    layout->addWidget(overview);
    layout->addSpacing(7);

    table_ = new GpuReportTable(this, page_.seams, page_.settings.gpu_report_columns,
                                page_.settings.gpu_report_wrap);
    layout->addWidget(table_, 1);
    // Kept only for the view_menu accessor.
    view_menu_ = &view_menu;
    table_->fill_view_menu(view_menu);

    // Each system probe fills the choices; a loaded ranking is matched again against them.
    connect(&page_.selection, &Selection::system_changed, this, [this] { adopt_system(); });
    // Called once directly so that a system probed before this page existed is also adopted.
    adopt_system();
}

void GpuPage::adopt_system() {
    const auto& system = page_.selection.system();
    // The first adapter's name is used only when the field is blank, so a typed name is never
    // overwritten.
    if (system && !system->gpus.empty() && trim(gpu_.text()).empty())
        gpu_.set(system->gpus.front().name);
    refresh_gpu_choices();
    // Without a loaded ranking, there is nothing to match against.
    if (snapshot_) render();
}

void GpuPage::store_settings(Settings& out) const {
    out.gpu_report_columns = table_->visible_columns();
    out.gpu_report_wrap = table_->wrap_details();
    try {
        // The USD/kWh field is replaced only by a price that reads and lies within 0 to 10;
        // otherwise the value loaded at start is written back. The typed value and unit are always
        // stored as they stand.
        const double usd =
            price_per_kwh(cost_.text(), cost_unit_.text(), "USD", "WhatToMine-Strompreis");
        out.whattomine_cost_usd_kwh = usd >= 0.0 && usd <= 10.0
                                          ? format_general(usd, 12)
                                          : page_.settings.whattomine_cost_usd_kwh;
    } catch (const std::exception&) {
        out.whattomine_cost_usd_kwh = page_.settings.whattomine_cost_usd_kwh;
    }
    out.whattomine_cost_value = cost_.text();
    out.whattomine_cost_unit = cost_unit_.text();
}

void GpuPage::refresh_gpu_choices() {
    // Replacing the choices must not replace the name in the field.
    const QString typed = gpu_.get();
    {
        const QSignalBlocker quiet(gpu_box_);
        gpu_box_->clear();
        if (const auto& system = page_.selection.system())
            for (const GpuInfo& gpu : system->gpus) gpu_box_->addItem(qstring(gpu.name));
        gpu_box_->setEditText(typed);
    }
}

double GpuPage::whattomine_cost() const {
    const double usd =
        price_per_kwh(cost_.text(), cost_unit_.text(), "USD", "WhatToMine-Strompreis");
    // The negated test also rejects NaN, which fails both comparisons.
    if (!(usd >= 0.0 && usd <= 10.0))
        throw InvalidValueError("Der WhatToMine-Strompreis muss zwischen 0 und 10 USD/kWh liegen.");
    return usd;
}

void GpuPage::open_whattomine() {
    double cost = 0.0;
    try {
        cost = whattomine_cost();
    } catch (const std::exception& error) {
        page_.show_error(u8("WhatToMine"), qstring(user_message(error)));
        return;
    }
    std::string url;
    try {
        // Only the price goes into the URL; the GPU name is never part of it.
        url = build_gpu_ranking_url(page_.context.services, cost);
    } catch (const std::exception& error) {  // a bad services file
        page_.show_error(u8("WhatToMine"), qstring(user_message(error)));
        return;
    }
    page_.seams.open_url(qstring(url));
    page_.status.set(u8("WhatToMine wurde im Standardbrowser geöffnet."));
}

void GpuPage::refresh() {
    double cost = 0.0;
    try {
        cost = whattomine_cost();
    } catch (const std::exception& error) {
        page_.show_error(u8("WhatToMine"), qstring(user_message(error)));
        return;
    }
    // Each part and the whole are trimmed, so "12" with an empty unit gives "12". It is shown
    // later next to the converted price.
    std::string cost_display = trim(trim(cost_.text()) + " " + trim(cost_unit_.text()));
    page_.status.set(u8("WhatToMine-GPU-Daten werden geladen …"));
    source_.set(u8("WhatToMine wird mit Strompreis und öffentlichen Filterparametern abgefragt."));
    // The older load's result would be dropped anyway; its fetch need not run on. Only the
    // price crosses to the worker; the GPU name stays on this thread.
    request_.start(
        jobs_,
        [context = page_.context, cost](std::stop_token stop) {
            platform::set_current_thread_name("whattomine-data");
            return fetch_gpu_ranking(context, cost, stop);
        },
        [this, cost_display](GpuRankingSnapshot snapshot) {
            display(std::move(snapshot), cost_display);
        },
        [this](const std::exception_ptr& error) { show_load_error(error_text(error)); });
}

void GpuPage::display(GpuRankingSnapshot snapshot, std::string cost_display) {
    // Reads the snapshot's time and entry count before the snapshot is moved into snapshot_.
    source_.set("WhatToMine GPU-Rangliste; Stand " + snapshot.fetched_at + "; " +
                std::to_string(snapshot.entries.size()) + " Einträge.");
    snapshot_ = std::move(snapshot);
    last_cost_display_ = std::move(cost_display);
    page_.status.set(u8("WhatToMine-GPU-Daten wurden geladen."));
    // Needs snapshot_ assigned first; render shows the placeholder message while it is empty.
    render();
    emit loaded();
}

// A previously loaded snapshot_ is kept. The table shows the message now, but a later render, for
// example after a system change, draws the old ranking again.
void GpuPage::show_load_error(const std::string& message) {
    log_warning("WhatToMine-Datenfehler: " + message);
    source_.set(message);
    summary_.set(u8("Die Rangliste konnte nicht geladen werden."));
    page_.status.set(u8("WhatToMine-Daten konnten nicht geladen werden."));
    table_->show_message(qstring(message) +
                         u8("\n\nDie Originalseite kann mit der Schaltfläche „Originalseite "
                            "öffnen“ weiterhin direkt aufgerufen werden."));
    emit load_failed();
}

void GpuPage::render() {
    if (!snapshot_) {
        summary_.set(u8("Noch keine externen GPU-Daten geladen."));
        table_->show_message(
            u8("Noch keine WhatToMine-Daten geladen. Bitte zuerst "
               "„WhatToMine-Daten laden“ wählen."));
        return;
    }
    const std::string local_name = trim(gpu_.text());
    // Returns the entry that matches the local name, or nothing when no match is found.
    const auto local = table_->set_entries(snapshot_->entries, local_name);
    std::string price = format_general(snapshot_->cost_usd_per_kwh, 6) + " USD/kWh";
    // With a typed price text, this gives for example "12 ct/kWh (= 0.12 USD/kWh)".
    if (!last_cost_display_.empty()) price = last_cost_display_ + " (= " + price + ")";
    QString summary = qstring(std::to_string(snapshot_->entries.size()) + " GPUs · " + price +
                              " · Effizienz-Rangliste von WhatToMine");
    if (local) {
        summary += u8(" · lokaler Treffer: ") + qstring(local->entry.name) + u8(" (") +
                   score_percent(local->local_match_score.value_or(0.0)) + u8(")");
    } else if (!local_name.empty()) {
        // A name was typed, but set_entries returned no match for it.
        summary += u8(" · kein sicherer Treffer für „") + qstring(local_name) + u8("“");
    } else {
        summary += u8(" · kein lokaler GPU-Name gewählt");
    }
    summary_.set(summary);
    page_.status.set(
        u8("GPU-Tabellenbericht aktualisiert. Der lokale GPU-Name blieb auf diesem Rechner."));
}

}  // namespace tarvelo::gui
