#pragma once

#include "net/app_context.h"

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

namespace whattomine {
// Path of the GPU list page below the "whattomine" service address.
inline constexpr std::string_view GPUS_PATH = "/gpus";
inline constexpr std::size_t MAX_RESPONSE_BYTES = 5000000;
inline constexpr double DEFAULT_COST_USD_PER_KWH = 0.1;
inline constexpr double DEFAULT_TIMEOUT_SECONDS = 25.0;
}  // namespace whattomine

// One ranked card; every field is the page's text with white space collapsed.
struct GpuRankingEntry {
    std::string name;
    std::string release;
    std::string best_performance;
    std::string market_price_and_payback;
    std::string efficiency;
    std::string revenue_24h;
    std::string profit_24h;
    std::string top_revenue;
    std::string top_profit;
    std::string detail_url;
};

struct GpuRankingSnapshot {
    std::string source_url;
    std::string fetched_at;  // local time with offset, YYYY-MM-DDTHH:MM:SS+HH:MM
    double cost_usd_per_kwh = 0.0;
    std::vector<GpuRankingEntry> entries;  // page order
};

struct GpuRankingMatch {
    GpuRankingEntry entry;
    double score = 0.0;  // 0 to 1
};

// "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tarvelo/{VERSION}"
std::string whattomine_user_agent();

// The page address without query: the "whattomine" service address in use plus "/gpus".
std::string gpu_ranking_base_url(const ServiceAddresses& services);

// The page address for an electricity price; InvalidValueError outside 0 to 10 USD/kWh.
std::string build_gpu_ranking_url(const ServiceAddresses& services,
                                  double cost_usd_per_kwh = whattomine::DEFAULT_COST_USD_PER_KWH);

// Fetches and reads the ranking; fetched_at is the context's clock in local time. The request
// carries only the price and fixed filters and ends within `timeout_seconds` whatever the server
// does. Fails with WhatToMineError, InvalidValueError for a price out of range (before any
// request), or CancelledError when `stop` is requested.
GpuRankingSnapshot fetch_gpu_ranking(const AppContext& context,
                                     double cost_usd_per_kwh = whattomine::DEFAULT_COST_USD_PER_KWH,
                                     std::stop_token stop = {},
                                     double timeout_seconds = whattomine::DEFAULT_TIMEOUT_SECONDS);

// Reads the ranking rows out of the page (UTF-8) in one pass; detail links are resolved against
// `base_url`, by default the built-in page address. WhatToMineError when no row is readable.
std::vector<GpuRankingEntry> parse_gpu_ranking_html(std::string_view html);
std::vector<GpuRankingEntry> parse_gpu_ranking_html(std::string_view html,
                                                    std::string_view base_url);

// Decodes a body strictly from the named character set to UTF-8: every WHATWG label the system's
// converter can decode ("iso-8859-15", "utf-16", "shift_jis", ...); "ascii", "latin-1" and their
// aliases keep their strict meaning. WhatToMineError with the character set message for an
// unknown set or bytes that do not decode.
std::string decode_whattomine_body(std::string_view body, std::string_view charset);

// Case-folded, vendor words and symbols removed: "NVIDIA GeForce RTX 3070 Ti" -> "geforce rtx
// 3070 ti".
std::string normalize_gpu_name(std::string_view name);

// Ratcliff-Obershelp similarity 2*M/(|a|+|b|) of two texts, byte-wise; 1 for two empty texts.
double similarity_ratio(std::string_view a, std::string_view b);

// Up to `limit` entries whose name matches the local adapter name, best first (at least one when
// any matches; a limit of 0 or less counts as 1).
std::vector<GpuRankingMatch> matching_gpu_entries(std::string_view local_gpu_name,
                                                  const std::vector<GpuRankingEntry>& entries,
                                                  int limit = 3, double minimum_score = 0.55);

}  // namespace tarvelo
