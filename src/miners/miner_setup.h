#pragma once

#include "core/coin_profiles.h"
#include "miners/miner_adapters.h"
#include "miners/miner_provisioning.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// What the mining and benchmark pages say about the miner of a coin. The adapter row decides
// the platform's words: Windows rows keep the catalog's ".exe" names, other rows name their own
// programs.

// The profile a miner start needs: InvalidValueError "Der Minerstart benötigt ein eingebautes
// Coin-Profil." for the custom entry and for any other name without a profile.
const CoinProfile& mining_profile(std::string_view coin_name);

// Caption of the executable row: "Miner-EXE (xmrig.exe)", "Miner-Programm (xmrig)".
std::string miner_label(const MinerAdapter& adapter, const CoinProfile& profile);

// "{miner}: {purpose} {fee} Vorgabe aus coins.json: {program}. Eine Bereitstellung startet noch
// kein Mining." with the catalog's program ("keine" without one) as the adapter's platform names
// it.
std::string miner_info(const MinerAdapter& adapter, const CoinProfile& profile);

// What the endpoint field shows after a coin choice: the typed endpoint when it is the person's
// own local one, else the coin's default (for an empty, default, non-local or malformed one).
std::string endpoint_for_coin(std::string_view current, const CoinProfile& profile);

// "Der {service} ist unter {endpoint} nicht erreichbar. …" for a local service that does not
// answer.
std::string service_unreachable_message(const MinerAdapter& adapter, std::string_view endpoint);

// Where the program to be started comes from, for the start confirmation.
std::string origin_note(const std::optional<MinerProvenance>& provenance,
                        MinerPlatform platform = running_miner_platform());

// The question before XMRig's benchmark. `system_name` is how texts name the running system
// (platform::running_system_name()).
std::string xmrig_benchmark_question(int thread_limit, int cpu_percent,
                                     std::string_view system_name);

}  // namespace tarvelo
