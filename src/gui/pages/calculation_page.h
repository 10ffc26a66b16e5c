#pragma once

#include "core/mining_core.h"
#include "gui/pages/page_context.h"
#include "gui/support/job.h"
#include "gui/widgets/profit_odds_panel.h"

#include <QWidget>

#include <functional>
#include <stop_token>
#include <string>

class QComboBox;
class QPlainTextEdit;

namespace tarvelo::gui {

class OddsChart;
class ProfitOddsPanel;

using FetchSnapshot = std::function<NetworkSnapshot(const std::string& coin_key, std::stop_token)>;

// The "Kalkulation" page: the chosen coin's network values, the user's machine and costs (all
// held by the selection), and the report with the chart of the first block's odds.
class CalculationPage : public QWidget {
    Q_OBJECT
  public:
    CalculationPage(PageContext page, FetchSnapshot fetch, VolatilityFetch fetch_volatility,
                    QWidget* parent = nullptr);

    // The profit odds' price swing, trend and pool fee, for the settings file.
    void store_settings(Settings& out) const;

    // Loads the chosen coin's network values and price; the latest request wins.
    void refresh_live_data();
    void calculate();
    // Cancels the fetch still running; nothing arrives afterwards.
    void close_jobs();

    QPlainTextEdit& result_text() const { return *result_text_; }
    OddsChart& odds_chart() const { return *odds_chart_; }
    ProfitOddsPanel& profit_odds() const { return *profit_odds_; }

  signals:
    void calculated();

  private:
    void apply_coin_defaults();
    void adopt_measured_hashrate(double hashes_per_second, bool coin_changed);
    void show_live_data_error(const QString& message);
    void publish_price_swings();

    PageContext page_;
    FetchSnapshot fetch_;
    QComboBox* coin_box_ = nullptr;
    QPlainTextEdit* result_text_ = nullptr;
    OddsChart* odds_chart_ = nullptr;
    ProfitOddsPanel* profit_odds_ = nullptr;
    Jobs jobs_{this};
    LatestRequest live_request_;
};

}  // namespace tarvelo::gui
