#pragma once

#include "core/mining_core.h"
#include "net/app_context.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// Per request: connect timeout, overall deadline and the longest wait for the next bytes.
inline constexpr double NETWORK_REQUEST_TIMEOUT_SECONDS = 10.0;
// Real replies are a few KB; anything beyond this is refused unread.
inline constexpr std::uint64_t MAX_NETWORK_REPLY_BYTES = 1024 * 1024;
// Fetches of the comparison that run at once.
inline constexpr int SNAPSHOT_WORKERS = 3;

// "Tarvelo/{VERSION} (+{WEBSITE_URL})", sent with every request of this module together with
// "Accept: application/json".
std::string network_user_agent();

// The live snapshot of the coin named by key or ticker (see profile_by_key). Needs the installed
// coin profiles; the addresses and fetched_at come from `context`. Fails with NetworkDataError
// carrying a German message, or CancelledError when `stop` is requested; requests run one after
// the other, and nothing is retried.
NetworkSnapshot fetch_snapshot(const AppContext& context, std::string_view coin_key,
                               std::stop_token stop = {},
                               double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);

NetworkSnapshot fetch_bitcoin_snapshot(const AppContext& context, std::stop_token stop = {},
                                       double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);
NetworkSnapshot fetch_monero_snapshot(const AppContext& context, std::stop_token stop = {},
                                      double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);
NetworkSnapshot fetch_litecoin_snapshot(const AppContext& context, std::stop_token stop = {},
                                        double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);
NetworkSnapshot fetch_dogecoin_snapshot(const AppContext& context, std::stop_token stop = {},
                                        double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);
NetworkSnapshot fetch_ravencoin_snapshot(const AppContext& context, std::stop_token stop = {},
                                         double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);
NetworkSnapshot fetch_ethereum_classic_snapshot(
    const AppContext& context, std::stop_token stop = {},
    double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);

// One coin of fetch_snapshots: the snapshot, or the German message of its failure.
struct SnapshotOutcome {
    std::string coin_key;  // as asked
    std::optional<NetworkSnapshot> snapshot;
    std::string error;  // empty when there is a snapshot
};

// The snapshots of many coins, fetched by SNAPSHOT_WORKERS threads; one outcome per coin in the
// order asked. A requested stop ends the outstanding fetches at once and the call with
// CancelledError; no thread outlives the call.
std::vector<SnapshotOutcome> fetch_snapshots(
    const AppContext& context, const std::vector<std::string>& coin_keys, std::stop_token stop = {},
    double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);

// Block subsidies by height.
double litecoin_block_reward(std::int64_t height);
double ravencoin_block_reward(std::int64_t height);
// ECIP-1017: 5 coins, reduced by 20 % per era of 5,000,000 blocks counted from height 1.
double ethereum_classic_block_reward(std::int64_t height);

}  // namespace tarvelo
