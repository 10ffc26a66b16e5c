#include "app/cli_output.h"

#include "common/numbers.h"
#include "core/electricity_price.h"

#include <fmt/format.h>

namespace tarvelo {

std::string calculation_text(const CalculationReport& report) {
    const auto& s = report.snapshot;
    const auto& r = report.result;
    const auto& unit = report.electricity_unit_text;
    std::string out;
    out += fmt::format("{} / {}\n", s.coin, s.algorithm);
    out += fmt::format("Coins pro Tag: {}\n", format_general(r.coins_per_day, 12));
    out += fmt::format("Brutto pro Tag: {} EUR\n", format_fixed(r.gross_revenue_eur_per_day, 2));
    out += fmt::format(
        "Verwendeter Strompreis: {} {}\n",
        format_general(price_from_per_kwh(report.inputs.electricity_eur_per_kwh, unit, "EUR"), 6),
        unit);
    out += fmt::format("Strom pro Tag: {} EUR\n", format_fixed(r.electricity_cost_eur_per_day, 2));
    out +=
        fmt::format("Ergebnis pro Tag: {} EUR\n", format_fixed(r.operating_result_eur_per_day, 2));
    out += fmt::format(
        "Strom-Break-even: {} {}\n",
        format_general(price_from_per_kwh(r.electricity_break_even_eur_per_kwh, unit, "EUR"), 6),
        unit);
    out += fmt::format("Direktkauf-Verhältnis: {} Mining-Coins je Direktkauf-Coin\n",
                       format_general(r.mining_coin_ratio_vs_direct, 6));
    out += fmt::format("Erwartete Zeit zum ersten Block: {} Tage\n",
                       format_general(r.expected_first_block_days, 6));
    out += fmt::format("Trefferchance in {} Tagen: {} %\n", report.inputs.horizon_days,
                       format_general(r.probability_first_block_over_horizon * 100, 8));
    out += fmt::format("Volle Blockbelohnung: {} {}\n",
                       format_general(r.full_block_reward_coin, 12), s.coin);
    out += "Solo: tatsächliches Ergebnis ist zunächst 0 oder eine volle Blockbelohnung.\n";
    return out;
}

nlohmann::ordered_json snapshot_json(const NetworkSnapshot& s) {
    nlohmann::ordered_json j;
    j["coin"] = s.coin;
    j["algorithm"] = s.algorithm;
    j["price_eur"] = s.price_eur;
    j["network_hashrate_hs"] = s.network_hashrate_hs;
    j["block_reward_coin"] = s.block_reward_coin;
    j["block_time_seconds"] = s.block_time_seconds;
    j["fetched_at"] = s.fetched_at;
    j["source_summary"] = s.source_summary;
    return j;
}

nlohmann::ordered_json inputs_json(const MiningInputs& i) {
    nlohmann::ordered_json j;
    j["miner_hashrate_hs"] = i.miner_hashrate_hs;
    j["power_watts"] = i.power_watts;
    j["electricity_eur_per_kwh"] = i.electricity_eur_per_kwh;
    j["hardware_cost_eur"] = i.hardware_cost_eur;
    j["hardware_residual_eur"] = i.hardware_residual_eur;
    j["horizon_days"] = i.horizon_days;
    return j;
}

nlohmann::ordered_json result_json(const MiningResult& r) {
    nlohmann::ordered_json j;
    j["coins_per_day"] = r.coins_per_day;
    j["gross_revenue_eur_per_day"] = r.gross_revenue_eur_per_day;
    j["electricity_cost_eur_per_day"] = r.electricity_cost_eur_per_day;
    j["operating_result_eur_per_day"] = r.operating_result_eur_per_day;
    j["electricity_break_even_eur_per_kwh"] = r.electricity_break_even_eur_per_kwh;
    j["coins_over_horizon"] = r.coins_over_horizon;
    j["electricity_cost_over_horizon_eur"] = r.electricity_cost_over_horizon_eur;
    j["total_cash_outlay_eur"] = r.total_cash_outlay_eur;
    j["effective_cost_per_coin_eur"] = r.effective_cost_per_coin_eur;
    j["direct_purchase_coins"] = r.direct_purchase_coins;
    j["mining_coin_ratio_vs_direct"] = r.mining_coin_ratio_vs_direct;
    j["expected_blocks_over_horizon"] = r.expected_blocks_over_horizon;
    j["expected_first_block_days"] = r.expected_first_block_days;
    j["median_first_block_days"] = r.median_first_block_days;
    j["percentile_95_first_block_days"] = r.percentile_95_first_block_days;
    j["probability_first_block_over_horizon"] = r.probability_first_block_over_horizon;
    j["full_block_reward_coin"] = r.full_block_reward_coin;
    auto scenarios = nlohmann::ordered_json::array();
    for (const auto& s : r.scenarios) {
        nlohmann::ordered_json o;
        o["factor"] = s.factor;
        o["future_coin_price_eur"] = s.future_coin_price_eur;
        o["mined_value_eur"] = s.mined_value_eur;
        o["direct_purchase_value_eur"] = s.direct_purchase_value_eur;
        o["mining_result_eur"] = s.mining_result_eur;
        o["direct_purchase_result_eur"] = s.direct_purchase_result_eur;
        scenarios.push_back(std::move(o));
    }
    j["scenarios"] = std::move(scenarios);
    return j;
}

nlohmann::ordered_json calculation_json(const CalculationReport& report) {
    nlohmann::ordered_json j;
    j["snapshot"] = snapshot_json(report.snapshot);
    j["inputs"] = inputs_json(report.inputs);
    j["electricity_price_input"] = {{"value", report.electricity_price_text},
                                    {"unit", report.electricity_unit_text}};
    j["result"] = result_json(report.result);
    return j;
}

nlohmann::ordered_json profile_json(const CoinProfile& p) {
    nlohmann::ordered_json j;
    j["key"] = p.key;
    j["name"] = p.name;
    j["ticker"] = p.ticker;
    j["algorithm"] = p.algorithm;
    j["hardware_class"] = p.hardware_class;
    j["default_hashrate"] = p.default_hashrate;
    j["default_hashrate_unit"] = p.default_hashrate_unit;
    j["calculation_note"] = p.calculation_note;
    j["miner_adapter_key"] = p.miner_adapter_key;
    j["test_miner"] = p.test_miner;
    j["live_data_supported"] = p.live_data_supported;
    return j;
}

}  // namespace tarvelo
