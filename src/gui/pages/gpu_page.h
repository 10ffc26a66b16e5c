#pragma once

#include "data_sources/whattomine_data.h"
#include "gui/pages/page_context.h"
#include "gui/report_view/gpu_report_table.h"
#include "gui/support/job.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace tarvelo::gui {

// The "GPU-Vergleich" page: the external GPU ranking for the entered price, with this computer's
// GPU matched on this computer. Only the price and fixed filters ever leave the machine. The
// latest load is current; a new one ends the fetch of the one before.
class GpuPage : public QWidget {
    Q_OBJECT
  public:
    // `view_menu` is the page's submenu of the window's "Ansicht"; the page fills it.
    GpuPage(PageContext page, QMenu& view_menu, QWidget* parent = nullptr);

    // The page's fields and the report's columns, for the settings file.
    void store_settings(Settings& out) const;

    // The ranking price in US dollars per kWh; InvalidValueError for a price that does not read
    // or lies outside 0 to 10.
    double whattomine_cost() const;
    void open_whattomine();
    void refresh();
    void render();

    GpuReportTable& table() const { return *table_; }
    QComboBox& gpu_box() const { return *gpu_box_; }
    QLineEdit& cost_entry() const { return *cost_entry_; }
    QComboBox& unit_box() const { return *unit_box_; }
    QPushButton& load_button() const { return *load_button_; }
    QPushButton& open_button() const { return *open_button_; }
    QPushButton& rematch_button() const { return *rematch_button_; }
    QMenu& view_menu() const { return *view_menu_; }
    std::uint64_t request_serial() const { return request_.serial(); }
    // Cancels the fetch still running; nothing arrives afterwards.
    void close_jobs() { jobs_.close(); }
    const std::optional<GpuRankingSnapshot>& snapshot() const { return snapshot_; }
    const std::string& last_cost_display() const { return last_cost_display_; }

  signals:
    // The current load ended: its ranking was adopted, or its failure shown.
    void loaded();
    void load_failed();

  private:
    void refresh_gpu_choices();
    // The latest system's adapters become the choices; the first one fills an empty field.
    void adopt_system();
    void display(GpuRankingSnapshot snapshot, std::string cost_display);
    void show_load_error(const std::string& message);

    PageContext page_;
    TextVar cost_;
    TextVar cost_unit_{QStringLiteral("ct/kWh")};
    TextVar gpu_;
    TextVar source_{QStringLiteral("Noch keine WhatToMine-Daten geladen.")};
    TextVar summary_{
        QStringLiteral("Noch keine externen GPU-Daten geladen. Der lokale GPU-Name wird nicht an "
                       "WhatToMine übertragen.")};
    GpuReportTable* table_ = nullptr;
    QLineEdit* cost_entry_ = nullptr;
    QComboBox* unit_box_ = nullptr;
    QComboBox* gpu_box_ = nullptr;
    QPushButton* load_button_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QPushButton* rematch_button_ = nullptr;
    QMenu* view_menu_ = nullptr;
    std::optional<GpuRankingSnapshot> snapshot_;
    std::string last_cost_display_;
    Jobs jobs_{this};
    LatestRequest request_;
};

}  // namespace tarvelo::gui
