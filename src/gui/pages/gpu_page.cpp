#include "gui/pages/gpu_page.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "core/electricity_price.h"
#include "gui/app/mining_cost_app.h"
#include "gui/support/log_file.h"
#include "gui/support/qt_text.h"
#include "gui/support/ui_font.h"
#include "gui/widgets/labeled_entry.h"
#include "platform/process.h"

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

QLabel* wrapped_label(QWidget* parent, const QString& text, int wrap_width) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setMaximumWidth(wrap_width);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

GpuPage::GpuPage(MiningCostApp& app, QWidget& page) : QObject(&page), app_(app) {
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    auto* title = new QLabel(u8("WhatToMine-GPU-Vergleich"), &page);
    title->setFont(ui_font(11, QFont::Bold));
    layout->addWidget(title);
    layout->addSpacing(3);
    layout->addWidget(wrapped_label(
        &page,
        u8("Die externe Rangliste liefert typische GPU-Referenzwerte und eine Momentaufnahme. Sie "
           "ersetzt weder den eigenen Miner-Benchmark noch eine Messung der Gesamtleistung an der "
           "Steckdose."),
        980));
    layout->addSpacing(9);

    auto* query = new QGroupBox(u8("Abfrage und lokaler GPU-Abgleich"), &page);
    auto* grid = new QGridLayout(query);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(2, 1);
    cost_entry_ = app_.labeled_entry(query, *grid, 0, u8("Strompreis"), app_.whattomine_cost_var,
                                     u8("Strompreis für die externe WhatToMine-Rangliste."), 16);
    cost_entry_->setObjectName(u8("whattomine_cost_entry"));
    unit_box_ = new QComboBox(query);
    unit_box_->setObjectName(u8("whattomine_unit_box"));
    unit_box_->setEditable(true);
    unit_box_->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& unit : USD_UNIT_SUGGESTIONS) unit_box_->addItem(qstring(unit));
    unit_box_->setMinimumWidth(width_for_chars(*unit_box_, 14));
    bind(app_.whattomine_cost_unit_var, *unit_box_);
    app_.attach_tooltip(*unit_box_,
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
    refresh_gpu_choices();
    bind(app_.whattomine_gpu_var, *gpu_box_);
    app_.attach_tooltip(*gpu_box_, u8("Windows-GPU auswählen oder einen Modellnamen eingeben. Der "
                                      "Abgleich erfolgt lokal."));
    connect(gpu_box_, &QComboBox::activated, this, [this] { render(); });
    connect(gpu_box_->lineEdit(), &QLineEdit::returnPressed, this, [this] { render(); });
    auto* gpu_cell = new QVBoxLayout;
    gpu_cell->setContentsMargins(0, 3, 0, 3);
    gpu_cell->addWidget(gpu_box_);
    grid->addLayout(gpu_cell, 1, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 3);
    buttons->setSpacing(6);
    load_button_ = app_.button(
        query, u8("WhatToMine-Daten laden"), [this] { refresh(); },
        u8("Lädt die öffentliche GPU-Rangliste mit NVIDIA, AMD und Sortierung nach Effizienz."));
    open_button_ = app_.button(
        query, u8("Originalseite öffnen"), [this] { open_whattomine(); },
        u8("Öffnet die WhatToMine-GPU-Seite mit dem eingetragenen Strompreis und denselben "
           "Filtern."));
    rematch_button_ = app_.button(
        query, u8("GPU erneut abgleichen"), [this] { render(); },
        u8("Gleicht den eingegebenen GPU-Namen lokal mit den bereits geladenen Einträgen ab."));
    for (QPushButton* b : {load_button_, open_button_, rematch_button_}) buttons->addWidget(b);
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, 0, 1, 3);

    auto* source = wrapped_label(query, QString(), 930);
    source->setObjectName(u8("whattomine_source"));
    source->setContentsMargins(0, 5, 0, 0);
    bind(app_.whattomine_source_var, *source);
    grid->addWidget(source, 3, 0, 1, 3);
    layout->addWidget(query);
    layout->addSpacing(8);

    auto* overview = new QGroupBox(u8("Berichtsübersicht"), &page);
    auto* overview_layout = new QVBoxLayout(overview);
    overview_layout->setContentsMargins(8, 5, 8, 5);
    auto* summary = wrapped_label(overview, QString(), 940);
    summary->setObjectName(u8("whattomine_summary"));
    summary->setFont(ui_font(9, QFont::Bold));
    bind(app_.whattomine_summary_var, *summary);
    overview_layout->addWidget(summary);
    layout->addWidget(overview);
    layout->addSpacing(7);

    table_ = new GpuReportTable(&page, app_.seams(), app_.settings.gpu_report_columns,
                                app_.settings.gpu_report_wrap);
    layout->addWidget(table_, 1);
    add_view_menu();

    // The system page fills the choices; a loaded ranking is matched again against them.
    connect(&app_, &MiningCostApp::system_shown, this, [this] {
        refresh_gpu_choices();
        if (snapshot_) render();
    });
}

void GpuPage::add_view_menu() {
    if (app_.view_menu == nullptr) return;
    if (auto* load = app_.view_menu->findChild<QAction*>(u8("whattomine_load_action"))) {
        connect(load, &QAction::triggered, this, [this] { refresh(); });
        load->setEnabled(true);
    }
    view_menu_ = table_->add_view_menu(*app_.view_menu, u8("GPU-Bericht"));
}

void GpuPage::refresh_gpu_choices() {
    // Replacing the choices must not replace the name in the field.
    const QString typed = app_.whattomine_gpu_var.get();
    {
        const QSignalBlocker quiet(gpu_box_);
        gpu_box_->clear();
        gpu_box_->addItems(app_.gpu_names);
        gpu_box_->setEditText(typed);
    }
}

double GpuPage::whattomine_cost() const {
    const double usd =
        price_per_kwh(app_.whattomine_cost_var.text(), app_.whattomine_cost_unit_var.text(), "USD",
                      "WhatToMine-Strompreis");
    if (!(usd >= 0.0 && usd <= 10.0))
        throw InvalidValueError("Der WhatToMine-Strompreis muss zwischen 0 und 10 USD/kWh liegen.");
    return usd;
}

void GpuPage::open_whattomine() {
    double cost = 0.0;
    try {
        cost = whattomine_cost();
    } catch (const std::exception& error) {
        app_.show_error(u8("WhatToMine"), qstring(user_message(error)));
        return;
    }
    std::string url;
    try {
        url = build_gpu_ranking_url(app_.context().services, cost);
    } catch (const std::exception& error) {  // a bad services file
        app_.show_error(u8("WhatToMine"), qstring(user_message(error)));
        return;
    }
    app_.seams().open_url(qstring(url));
    app_.status_var.set(u8("WhatToMine wurde im Standardbrowser geöffnet."));
}

void GpuPage::refresh() {
    double cost = 0.0;
    try {
        cost = whattomine_cost();
    } catch (const std::exception& error) {
        app_.show_error(u8("WhatToMine"), qstring(user_message(error)));
        return;
    }
    std::string cost_display = trim(trim(app_.whattomine_cost_var.text()) + " " +
                                    trim(app_.whattomine_cost_unit_var.text()));
    app_.status_var.set(u8("WhatToMine-GPU-Daten werden geladen …"));
    app_.whattomine_source_var.set(
        u8("WhatToMine wird mit Strompreis und öffentlichen Filterparametern abgefragt."));
    // The older load's result would be dropped anyway; its fetch need not run on. Only the
    // price crosses to the worker; the GPU name stays on this thread.
    request_.start(
        jobs_,
        [context = app_.context(), cost](std::stop_token stop) {
            platform::set_current_thread_name("whattomine-data");
            return fetch_gpu_ranking(context, cost, stop);
        },
        [this, cost_display](GpuRankingSnapshot snapshot) {
            display(std::move(snapshot), cost_display);
        },
        [this](const std::exception_ptr& error) { show_load_error(error_text(error)); });
}

void GpuPage::display(GpuRankingSnapshot snapshot, std::string cost_display) {
    app_.whattomine_source_var.set("WhatToMine GPU-Rangliste; Stand " + snapshot.fetched_at + "; " +
                                   std::to_string(snapshot.entries.size()) + " Einträge.");
    snapshot_ = std::move(snapshot);
    last_cost_display_ = std::move(cost_display);
    app_.status_var.set(u8("WhatToMine-GPU-Daten wurden geladen."));
    render();
    emit loaded();
}

void GpuPage::show_load_error(const std::string& message) {
    log_warning("WhatToMine-Datenfehler: " + message);
    app_.whattomine_source_var.set(message);
    app_.whattomine_summary_var.set(u8("Die Rangliste konnte nicht geladen werden."));
    app_.status_var.set(u8("WhatToMine-Daten konnten nicht geladen werden."));
    table_->show_message(qstring(message) +
                         u8("\n\nDie Originalseite kann mit der Schaltfläche „Originalseite "
                            "öffnen“ weiterhin direkt aufgerufen werden."));
    emit load_failed();
}

void GpuPage::render() {
    if (!snapshot_) {
        app_.whattomine_summary_var.set(u8("Noch keine externen GPU-Daten geladen."));
        table_->show_message(
            u8("Noch keine WhatToMine-Daten geladen. Bitte zuerst "
               "„WhatToMine-Daten laden“ wählen."));
        return;
    }
    const std::string local_name = trim(app_.whattomine_gpu_var.text());
    const auto local = table_->set_entries(snapshot_->entries, local_name);
    std::string price = format_general(snapshot_->cost_usd_per_kwh, 6) + " USD/kWh";
    if (!last_cost_display_.empty()) price = last_cost_display_ + " (= " + price + ")";
    QString summary = qstring(std::to_string(snapshot_->entries.size()) + " GPUs · " + price +
                              " · Effizienz-Rangliste von WhatToMine");
    if (local) {
        summary += u8(" · lokaler Treffer: ") + qstring(local->entry.name) + u8(" (") +
                   score_percent(local->local_match_score.value_or(0.0)) + u8(")");
    } else if (!local_name.empty()) {
        summary += u8(" · kein sicherer Treffer für „") + qstring(local_name) + u8("“");
    } else {
        summary += u8(" · kein lokaler GPU-Name gewählt");
    }
    app_.whattomine_summary_var.set(summary);
    app_.status_var.set(
        u8("GPU-Tabellenbericht aktualisiert. Der lokale GPU-Name blieb auf diesem Rechner."));
}

}  // namespace tarvelo::gui
