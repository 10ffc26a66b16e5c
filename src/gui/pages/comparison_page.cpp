/*
 * Builds the miner comparison page and runs its refresh. The common inputs and the selected coin
 * are read from the shared selection on the GUI thread. The live-data profiles that still need
 * network values are fetched on a worker, and the outcome comes back to the GUI thread, where it
 * becomes table rows and a summary line. Each refresh starts through the page's LatestRequest, so
 * only the newest request's outcome reaches the table; an older one ends through the superseded
 * callback. The table's columns and wrapping come from the settings at construction and go back
 * out through store_settings.
 */
#include "gui/pages/comparison_page.h"

#include "common/errors.h"
#include "core/coin_catalog.h"
#include "core/coin_profiles.h"
#include "data_sources/network_data.h"
#include "gui/support/qt_text.h"
#include "gui/support/ui_font.h"
#include "gui/widgets/controls.h"
#include "platform/process.h"
#include "reports/calculation_report.h"
#include "state/settings_store.h"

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
    // Keyed by coin key; the transparent std::less<> lets lookups use any string-like key without
    // building a std::string.
    std::map<std::string, NetworkSnapshot, std::less<>> snapshots;
    // One message for each coin whose fetch outcome carried no snapshot.
    std::map<std::string, std::string, std::less<>> errors;
};

}  // namespace

ComparisonPage::ComparisonPage(PageContext page, QMenu& view_menu, QWidget* parent)
    : QWidget(parent), page_(page) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    auto* row = new QHBoxLayout;
    refresh_button_ = button(
        this, u8("Vergleich aktualisieren"), [this] { refresh(); },
        u8("Lädt die verfügbaren Live-Netzwerkdaten und berechnet Solo-Wartezeit, "
           "Erfolgswahrscheinlichkeit und Vergleich zum Direktkauf."));
    row->addWidget(refresh_button_);
    row->addSpacing(10);
    auto* summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("comparison_summary"));
    summary->setFont(ui_font(9, QFont::Bold));
    summary->setWordWrap(true);
    summary->setMaximumWidth(850);
    bind(summary_, *summary);
    row->addWidget(summary, 1);
    layout->addLayout(row);
    layout->addSpacing(6);
    auto* explanation = new QLabel(
        u8("Der ausgewählte Coin verwendet die aktuellen Eingaben aus „Kalkulation“. Andere Coins "
           "verwenden ihre Profil-Referenzhashrate und dieselben Leistungs-, Kosten- und "
           "Zeitraumwerte. „Erster Block“ ist der statistische Mittelwert für einen vollständigen "
           "Solo-Block, kein Auszahlungstermin. Marktlinks lösen keinen Kauf aus."),
        this);
    explanation->setWordWrap(true);
    explanation->setMaximumWidth(1040);
    layout->addWidget(explanation);
    layout->addSpacing(7);
    // Status messages from the table go to the shared status line through this callback.
    table_ = new MinerComparisonTable(this, page_.seams, page_.settings.miner_comparison_columns,
                                      page_.settings.miner_comparison_wrap, {},
                                      [this](const QString& text) { page_.status.set(text); });
    layout->addWidget(table_, 1);
    // Must follow the table's creation, because the menu entries act on table_.
    add_view_menu(view_menu);
}

void ComparisonPage::store_settings(Settings& out) const {
    out.miner_comparison_columns = table_->visible_columns();
    out.miner_comparison_wrap = table_->wrap_details();
}

void ComparisonPage::add_view_menu(QMenu& view_menu) {
    table_->fill_view_menu(view_menu);
    view_menu.addAction(u8("Auswahl kopieren"), this, [this] { table_->copy_selection(); });
}

// Common inputs that do not read stop the refresh before anything is fetched; the summary and the
// table keep their previous state.
void ComparisonPage::refresh() {
    MiningInputs common;
    try {
        common = inputs_from_texts(page_.selection.input_texts());
    } catch (const std::exception& error) {
        page_.show_error(u8("Miner-Vergleich"), qstring(user_message(error)));
        return;
    }
    // Stays empty when the chosen coin name has no profile. When it is set, its snapshot is empty
    // if the entered network fields are incomplete.
    std::optional<SelectedCoin> selected;
    try {
        const CoinProfile& profile = profile_by_name(page_.selection.coin.text());
        SelectedCoin coin;
        coin.key = profile.key;
        coin.inputs = common;
        // Value and unit are joined with a space and trimmed again, so an empty unit leaves no
        // trailing space; for example "12.5" and "TH/s" give "12.5 TH/s".
        coin.hashrate_text = trimmed_text(page_.selection.hashrate.get().trimmed() + u8(" ") +
                                          page_.selection.hashrate_unit.get().trimmed());
        try {
            coin.snapshot = snapshot_from_texts(page_.selection.snapshot_texts());
        } catch (const std::exception&) {
            coin.snapshot.reset();  // incomplete fields: fetched like the others
        }
        selected = std::move(coin);
    } catch (const LookupError&) {
        selected.reset();  // "Benutzerdefiniert" and other names without a profile
    }

    summary_.set(u8("Verfügbare Live-Netzwerkdaten werden geladen …"));
    page_.status.set(u8("Miner-/Coin-Vergleich wird berechnet …"));

    std::vector<std::string> keys;
    // Only profiles with live data are fetched. The selected coin is left out only when its
    // entered network values read completely; otherwise it is fetched like every other coin.
    for (const auto& profile : coin_profiles()) {
        if (!profile.live_data_supported) continue;
        if (selected && selected->snapshot && selected->key == profile.key) continue;
        keys.push_back(profile.key);
    }
    // The previous request's outstanding fetches are of no use any more.
    request_.start(
        jobs_,
        [context = page_.context, keys](std::stop_token stop) {
            platform::set_current_thread_name("miner-comparison-data");
            Fetched fetched;
            // Each outcome lands in exactly one of the two maps, depending on whether it carries a
            // snapshot.
            for (auto& outcome : fetch_snapshots(context, keys, stop)) {
                if (outcome.snapshot)
                    fetched.snapshots.emplace(outcome.coin_key, std::move(*outcome.snapshot));
                else
                    fetched.errors.emplace(outcome.coin_key, outcome.error);
            }
            return fetched;
        },
        [this, common, selected, swings = page_.selection.price_swings()](Fetched fetched) {
            std::vector<MinerComparisonRow> rows;
            try {
                // The catalog is loaded here on the GUI thread. If loading or building fails, an
                // error is shown and the table keeps its old rows.
                const auto catalog = load_coin_catalog();
                rows = build_comparison_rows({coin_profiles(), catalog, fetched.snapshots, common,
                                              std::move(fetched.errors), selected,
                                              swings.volatilities, swings.drift});
            } catch (const std::exception& error) {
                page_.show_error(u8("Miner-Vergleich"), qstring(user_message(error)));
                page_.status.set(u8("Miner-/Coin-Vergleich fehlgeschlagen."));
                return;
            }
            // Rows with a result count as calculated. With 7 rows and 5 results, the summary reads
            // "5 von 7 Profilen berechnet · 2 ohne ausreichende Netzwerkdaten".
            std::size_t calculated = 0;
            for (const auto& row : rows)
                if (row.result) ++calculated;
            // The selected coin's key marks its row; the key is empty when the coin has no
            // profile.
            table_->set_rows(rows, selected ? selected->key : std::string());
            summary_.set(std::to_string(calculated) + " von " + std::to_string(rows.size()) +
                         " Profilen berechnet · " + std::to_string(rows.size() - calculated) +
                         " ohne ausreichende Netzwerkdaten · Zeitraum " +
                         std::to_string(common.horizon_days) + " Tage");
            page_.status.set(u8("Miner-/Coin-Vergleich aktualisiert."));
            emit finished();
        },
        [this](const std::exception_ptr& error) {
            // A failed worker shows only the error; the status line keeps its "wird berechnet"
            // text.
            page_.show_error(u8("Miner-Vergleich"), qstring(error_text(error)));
        },
        // Superseded, usually cancelled by the newer one.
        [this](bool cancelled) { emit superseded_ended(cancelled); });
}

}  // namespace tarvelo::gui
