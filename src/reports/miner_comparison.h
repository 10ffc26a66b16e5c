#pragma once

#include "core/coin_catalog.h"
#include "core/coin_profiles.h"
#include "core/mining_core.h"
#include "reports/tabular_export.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvelo {

// How a column's heading and cells are aligned.
enum class ColumnAnchor { left, right };

// Description of one report table column.
struct ColumnSpec {
    std::string key;      // stable identifier, also stored in the settings
    std::string title;    // German heading; the field name in copies and exports
    std::string tooltip;  // German explanation of the heading
    int width = 0;        // initial width in pixels
    int minimum = 0;      // the width optimisation never goes below it
    ColumnAnchor anchor = ColumnAnchor::left;
};

// A cell's sort key. Keys of one column share their alternative; the pair orders recognised
// values (group 0) before other texts (group 1). Texts are case-folded UTF-8, so byte order is
// code-point order. A cell without value has no key at all (std::nullopt).
using SortScalar = std::variant<double, std::string>;
using SortValue = std::variant<double, std::string, std::pair<int, SortScalar>>;

struct CoinLinks {
    std::string info_url;
    std::string market_url;
};

namespace miner_comparison {

extern const std::vector<ColumnSpec> COLUMNS;
extern const std::map<std::string, ColumnSpec, std::less<>> COLUMN_BY_KEY;
extern const std::vector<std::string> DEFAULT_VISIBLE_COLUMNS;
inline constexpr std::string_view COINGECKO_WEB = "https://www.coingecko.com";
extern const std::map<std::string, CoinLinks, std::less<>> COIN_LINKS;

inline constexpr std::string_view PROFILE_BASIS =
    "Profil-Referenzhashrate; Leistungs- und Kostenwerte aus Kalkulation";
inline constexpr std::string_view SELECTED_BASIS =
    "Aktuelle Eingaben des ausgewählten Coin-Profils";
inline constexpr std::string_view NO_LIVE_SOURCE =
    "Keine Live-Datenquelle; Netzwerkwerte im Coin-Profil manuell eintragen.";

}  // namespace miner_comparison

// One coin of the comparison table.
struct MinerComparisonRow {
    std::string key;
    std::string coin;
    std::string ticker;
    std::string miner;
    std::string algorithm;
    std::string hardware;
    std::string hashrate_text;
    double hashrate_hs = 0.0;
    double power_watts = 0.0;
    std::int64_t horizon_days = 0;
    std::optional<double> price_eur;
    std::optional<double> network_hashrate_hs;
    std::optional<double> block_reward_coin;
    std::optional<double> block_time_seconds;
    std::optional<MiningResult> result;
    // Solo P(in profit) at the horizon, a model result; empty when it cannot be computed.
    std::optional<double> profit_probability;
    // What the figure assumes ("Kursschwankung 64 % p. a., Trend 0 % p. a."), or why it is missing.
    std::string profit_odds_note;
    std::string data_status;
    std::string source_summary;
    std::string input_basis;
    std::string info_url;
    std::string market_url;

    // Both throw LookupError for a key that is not a comparison column.
    std::string display_value(std::string_view key) const;
    std::optional<SortValue> sort_value(std::string_view key) const;
    // Heading → cell text for the given columns, in the order given.
    Record as_record(const std::vector<std::string>& keys) const;
};

// (reference hashrate in H/s, its text as the profile writes it, e.g. "0,001 TH/s").
// Throws InvalidValueError for an unknown unit or a number that does not read.
std::pair<double, std::string> profile_hashrate(const CoinProfile& profile);

// The calculation page's own coin: its row uses the page's inputs instead of the profile's.
struct SelectedCoin {
    std::string key;
    MiningInputs inputs;
    std::optional<NetworkSnapshot> snapshot;  // the page's snapshot; without it the fetched one
    std::string hashrate_text;                // as the page shows it; empty: "{H/s} H/s"
};

// Everything one comparison is built from. The references must outlive the call.
struct ComparisonRequest {
    const std::vector<CoinProfile>& profiles;
    // The loaded catalog; it decides the miner per coin. A loaded catalog is never empty, and
    // an empty one is refused rather than read from disk behind the caller's back.
    const std::vector<CoinCatalogEntry>& catalog;
    const std::map<std::string, NetworkSnapshot, std::less<>>& snapshots;
    MiningInputs common_inputs;
    std::map<std::string, std::string, std::less<>> errors = {};  // fetch failures per coin key
    std::optional<SelectedCoin> selected = std::nullopt;
    // Yearly price swing per coin key as a fraction (0.64 for 64 %), where known; the yearly
    // trend for all. A coin without a swing gets no probability of profit.
    std::map<std::string, double, std::less<>> volatilities = {};
    double drift = 0.0;
};

// One row per profile, in order. Throws std::invalid_argument for an empty catalog.
std::vector<MinerComparisonRow> build_comparison_rows(const ComparisonRequest& request);

}  // namespace tarvelo
