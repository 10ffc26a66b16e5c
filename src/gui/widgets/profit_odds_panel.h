#pragma once

#include "core/mining_core.h"
#include "core/profit_odds.h"
#include "data_sources/price_history.h"
#include "gui/support/job.h"
#include "gui/support/window_vars.h"
#include "gui/widgets/profit_odds_chart.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvelo::gui {

class ProfitOddsGrid;

// Loads a coin's volatility estimate; runs on a worker thread, so it captures values only.
using VolatilityFetch =
    std::function<VolatilityEstimate(const std::string& coin_key, std::stop_token stop)>;

// "Gewinnchance" of the Kalkulation: the price swing, trend and pool fee fields with where the
// swing comes from, the chart over days and the grid over price and electricity price. The odds
// are computed off the GUI thread; only the latest request is shown.
//
// An empty volatility field means "use the coin's estimate", loaded from the coin's price service
// when a calculation first needs it (and only then, as the privacy notice promises). A typed value
// counts instead and causes no request; "Kursschwankung laden" asks for the estimate anyway and
// empties the field, so the fresh estimate counts from then on.
class ProfitOddsPanel : public QWidget {
    Q_OBJECT
  public:
    ProfitOddsPanel(NumberText number, VolatilityFetch fetch, QWidget* parent = nullptr);
    ~ProfitOddsPanel() override;

    // The typed texts, as the settings store them (percent per year, percent).
    TextVar& volatility() { return volatility_; }
    TextVar& drift() { return drift_; }
    TextVar& pool_fee() { return pool_fee_; }

    // The coin's profile key, or empty for a coin of one's own. A coin with a price history has
    // its estimate loaded once per panel; any other takes the typed value only. Forgets the
    // previous coin's calculation.
    void set_coin(const std::string& coin_key);
    const std::string& coin() const { return coin_key_; }
    // What the button does: loads the estimate again and lets it replace a typed value.
    void load_volatility();

    // Computes the odds of a finished calculation with the panel's fields, first loading the
    // coin's estimate when nothing is typed and none is known. Fields that do not read clear the
    // chart and grid with the German message; so does a swing still loading (the odds follow as
    // soon as it arrives).
    void show_calculation(const NetworkSnapshot& snapshot, const MiningInputs& inputs);

    // What the comparison can use, as fractions per year: every coin's estimate loaded so far,
    // for the current coin a typed swing in its stead (none while the typed text does not read),
    // and the typed trend (empty while it does not read).
    std::map<std::string, double, std::less<>> known_volatilities() const;
    std::optional<double> drift_fraction() const;

    // Cancels every job; nothing arrives afterwards.
    void close_jobs();

    // The line under the fields: where the swing comes from, or why it is missing.
    QString source_text() const;
    ProfitOddsChart& chart() const { return *chart_; }
    ProfitOddsGrid& grid() const { return *grid_; }
    QLineEdit& volatility_entry() const { return *volatility_entry_; }
    QLineEdit& pool_fee_entry() const { return *pool_fee_entry_; }
    QPushButton& load_button() const { return *load_button_; }

  signals:
    // A result reached the chart and the grid.
    void odds_shown();
    // A volatility request ended, loaded or failed.
    void volatility_finished();

  private:
    struct Calculation {
        NetworkSnapshot snapshot;
        MiningInputs inputs;
    };
    struct Swing {
        std::optional<double> volatility;  // fraction per year
        QString missing;                   // why there is none
    };

    void fetch_volatility(bool replace_typed);
    void volatility_failed(const std::string& coin_key, const QString& message);
    // Loads the estimate if the last calculation needs it, then computes the odds.
    void recalculate();
    Swing current_swing() const;
    void update_source_line();
    void compute();
    void show_error(const QString& message);
    QString percent_text(double fraction) const;

    NumberText number_;
    VolatilityFetch fetch_;
    TextVar volatility_, drift_{QStringLiteral("0")}, pool_fee_{QStringLiteral("1")};
    TextVar source_;

    std::string coin_key_;
    bool has_history_ = false;
    std::map<std::string, VolatilityEstimate> estimates_;  // per coin key
    bool fetching_ = false;
    QString fetch_error_;  // of the current coin's last request
    std::optional<Calculation> last_;

    QLineEdit* volatility_entry_ = nullptr;
    QLineEdit* pool_fee_entry_ = nullptr;
    QPushButton* load_button_ = nullptr;
    ProfitOddsChart* chart_ = nullptr;
    ProfitOddsGrid* grid_ = nullptr;

    Jobs jobs_{this};
    LatestRequest odds_request_;
    LatestRequest volatility_request_;
};

}  // namespace tarvelo::gui
