#pragma once

#include "gui/pages/page_context.h"
#include "gui/report_view/miner_comparison_table.h"
#include "gui/support/job.h"

#include <QWidget>

#include <cstdint>
#include <stop_token>

class QMenu;
class QPushButton;

namespace tarvelo::gui {

// The "Miner-Vergleich" page: one comparison request at a time is current; a new one cancels
// the fetches the old one still has outstanding.
class ComparisonPage : public QWidget {
    Q_OBJECT
  public:
    // `view_menu` is the page's submenu of the window's "Ansicht"; the page fills it.
    ComparisonPage(PageContext page, QMenu& view_menu, QWidget* parent = nullptr);

    // The table's columns and wrapping, for the settings file.
    void store_settings(Settings& out) const;

    MinerComparisonTable& table() const { return *table_; }
    QPushButton& refresh_button() const { return *refresh_button_; }
    std::uint64_t request_serial() const { return request_.serial(); }
    void refresh();
    // Cancels the fetches still running; nothing arrives afterwards.
    void close_jobs() { jobs_.close(); }

  signals:
    // A comparison reached the table.
    void finished();
    // A request that a newer one replaced has ended and its outcome was dropped; `cancelled`
    // when the newer request ended its fetches before they finished.
    void superseded_ended(bool cancelled);

  private:
    void add_view_menu(QMenu& view_menu);

    PageContext page_;
    TextVar summary_{QStringLiteral("Noch keine Netzwerkdaten für den Miner-Vergleich geladen.")};
    MinerComparisonTable* table_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    Jobs jobs_{this};
    LatestRequest request_;
};

}  // namespace tarvelo::gui
