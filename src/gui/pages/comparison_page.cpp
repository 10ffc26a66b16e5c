#include "gui/pages/comparison_page.h"

#include "common/errors.h"
#include "core/coin_catalog.h"
#include "core/coin_profiles.h"
#include "data_sources/network_data.h"
#include "gui/app/mining_cost_app.h"
#include "gui/support/qt_text.h"
#include "gui/support/ui_font.h"
#include "platform/process.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace tarvelo::gui {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

std::string trimmed_text(const QString& text) { return text.trimmed().toStdString(); }

// What the worker hands back: fetched snapshots and failure messages per coin key.
struct Fetched {
    std::map<std::string, NetworkSnapshot, std::less<>> snapshots;
    std::map<std::string, std::string, std::less<>> errors;
};

}  // namespace

ComparisonPage::ComparisonPage(MiningCostApp& app, QWidget& page) : QObject(&page), app_(app) {
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    auto* row = new QHBoxLayout;
    refresh_button_ = app_.button(
        &page, u8("Vergleich aktualisieren"), [this] { refresh(); },
        u8("Lädt die verfügbaren Live-Netzwerkdaten und berechnet Solo-Wartezeit, "
           "Erfolgswahrscheinlichkeit und Vergleich zum Direktkauf."));
    row->addWidget(refresh_button_);
    row->addSpacing(10);
    auto* summary = new QLabel(&page);
    summary->setFont(ui_font(9, QFont::Bold));
    summary->setWordWrap(true);
    summary->setMaximumWidth(850);
    bind(app_.miner_comparison_summary_var, *summary);
    row->addWidget(summary, 1);
    layout->addLayout(row);
    layout->addSpacing(6);
    auto* explanation = new QLabel(
        u8("Der ausgewählte Coin verwendet die aktuellen Eingaben aus „Kalkulation“. Andere Coins "
           "verwenden ihre Profil-Referenzhashrate und dieselben Leistungs-, Kosten- und "
           "Zeitraumwerte. „Erster Block“ ist der statistische Mittelwert für einen vollständigen "
           "Solo-Block, kein Auszahlungstermin. Marktlinks lösen keinen Kauf aus."),
        &page);
    explanation->setWordWrap(true);
    explanation->setMaximumWidth(1040);
    layout->addWidget(explanation);
    layout->addSpacing(7);
    table_ = new MinerComparisonTable(&page, app_.seams(), app_.settings.miner_comparison_columns,
                                      app_.settings.miner_comparison_wrap, {},
                                      [this](const QString& text) { app_.status_var.set(text); });
    layout->addWidget(table_, 1);
    add_view_menu();
}

void ComparisonPage::add_view_menu() {
    if (app_.view_menu == nullptr) return;
    QMenu* menu = table_->add_view_menu(*app_.view_menu, u8("Miner-Vergleich"));
    menu->addAction(u8("Auswahl kopieren"), this, [this] { table_->copy_selection(); });
}

void ComparisonPage::refresh() {
    MiningInputs common;
    try {
        common = app_.inputs_from_fields();
    } catch (const std::exception& error) {
        app_.show_error(u8("Miner-Vergleich"), qstring(user_message(error)));
        return;
    }
    std::optional<SelectedCoin> selected;
    try {
        const CoinProfile& profile = profile_by_name(app_.selection.coin.text());
        SelectedCoin coin;
        coin.key = profile.key;
        coin.inputs = common;
        coin.hashrate_text = trimmed_text(app_.hashrate_var.get().trimmed() + u8(" ") +
                                          app_.hashrate_unit_var.get().trimmed());
        try {
            coin.snapshot = app_.snapshot_from_fields();
        } catch (const std::exception&) {
            coin.snapshot.reset();  // incomplete fields: fetched like the others
        }
        selected = std::move(coin);
    } catch (const LookupError&) {
        selected.reset();  // "Benutzerdefiniert" and other names without a profile
    }

    app_.miner_comparison_summary_var.set(u8("Verfügbare Live-Netzwerkdaten werden geladen …"));
    app_.status_var.set(u8("Miner-/Coin-Vergleich wird berechnet …"));

    std::vector<std::string> keys;
    for (const auto& profile : coin_profiles()) {
        if (!profile.live_data_supported) continue;
        if (selected && selected->snapshot && selected->key == profile.key) continue;
        keys.push_back(profile.key);
    }
    // The previous request's outstanding fetches are of no use any more.
    request_.start(
        jobs_,
        [context = app_.context(), keys](std::stop_token stop) {
            platform::set_current_thread_name("miner-comparison-data");
            Fetched fetched;
            for (auto& outcome : fetch_snapshots(context, keys, stop)) {
                if (outcome.snapshot)
                    fetched.snapshots.emplace(outcome.coin_key, std::move(*outcome.snapshot));
                else
                    fetched.errors.emplace(outcome.coin_key, outcome.error);
            }
            return fetched;
        },
        [this, common, selected](Fetched fetched) {
            std::vector<MinerComparisonRow> rows;
            try {
                const auto catalog = load_coin_catalog();
                rows = build_comparison_rows({coin_profiles(), catalog, fetched.snapshots, common,
                                              std::move(fetched.errors), selected});
            } catch (const std::exception& error) {
                app_.show_error(u8("Miner-Vergleich"), qstring(user_message(error)));
                app_.status_var.set(u8("Miner-/Coin-Vergleich fehlgeschlagen."));
                return;
            }
            std::size_t calculated = 0;
            for (const auto& row : rows)
                if (row.result) ++calculated;
            table_->set_rows(rows, selected ? selected->key : std::string());
            app_.miner_comparison_summary_var.set(
                std::to_string(calculated) + " von " + std::to_string(rows.size()) +
                " Profilen berechnet · " + std::to_string(rows.size() - calculated) +
                " ohne ausreichende Netzwerkdaten · Zeitraum " +
                std::to_string(common.horizon_days) + " Tage");
            app_.status_var.set(u8("Miner-/Coin-Vergleich aktualisiert."));
            emit finished();
        },
        [this](const std::exception_ptr& error) {
            app_.show_error(u8("Miner-Vergleich"), qstring(error_text(error)));
        },
        // Superseded, usually cancelled by the newer one.
        [this](bool cancelled) { emit superseded_ended(cancelled); });
}

}  // namespace tarvelo::gui
