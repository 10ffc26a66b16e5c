#pragma once

#include "core/mining_core.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelo {

// Per request: connect timeout and the longest wait for the next bytes of the reply.
inline constexpr double NETWORK_REQUEST_TIMEOUT_SECONDS = 10.0;

// "Tarvelo/{VERSION} (+{WEBSITE_URL})", sent with every request of this module together with
// "Accept: application/json".
std::string network_user_agent();

// The live snapshot of the coin named by key or ticker (see profile_by_key). Needs the installed
// coin profiles. Fails with NetworkDataError carrying a German message; requests run one after
// the other, and nothing is retried.
NetworkSnapshot fetch_snapshot(std::string_view coin_key,
                               double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);

NetworkSnapshot fetch_bitcoin_snapshot(double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);
NetworkSnapshot fetch_monero_snapshot(double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);
NetworkSnapshot fetch_litecoin_snapshot(double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);
NetworkSnapshot fetch_dogecoin_snapshot(double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);
NetworkSnapshot fetch_ravencoin_snapshot(double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);
NetworkSnapshot fetch_ethereum_classic_snapshot(
    double timeout_seconds = NETWORK_REQUEST_TIMEOUT_SECONDS);

// Block subsidies by height.
double litecoin_block_reward(std::int64_t height);
double ravencoin_block_reward(std::int64_t height);
// ECIP-1017: 5 coins, reduced by 20 % per era of 5,000,000 blocks counted from height 1.
double ethereum_classic_block_reward(std::int64_t height);

// "YYYY-MM-DDTHH:MM:SS+00:00" for the current time.
std::string utc_timestamp_now();
// The current local time with its offset, "YYYY-MM-DDTHH:MM:SS+HH:MM".
std::string local_timestamp_now();

}  // namespace tarvelo
