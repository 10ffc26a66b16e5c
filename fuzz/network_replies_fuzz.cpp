// The live-data services' replies over real HTTP. The first byte picks the coin; the rest are
// the replies in request order, separated by "\n--next--\n".
#include "app/cli.h"
#include "common/errors.h"
#include "data_sources/network_data.h"
#include "fuzz_support.h"

#include <cmath>
#include <map>

using namespace tarvelo;

namespace {

using Fetch = NetworkSnapshot (*)(const AppContext&, std::stop_token, double);

AppContext context_for(const std::string& base) {
    std::map<std::string, std::string> replaced;
    for (const char* key : {"btc_stats", "xmr_explorer", "kraken", "blockchair", "coingecko"})
        replaced[key] = base;
    replaced["two_miners"] = base + "/{coin}";
    AppContext context;
    context.data_folder = fuzz::scratch_folder() / "data";
    context.services = ServiceAddresses(replaced);
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_coin_profiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ReplyServer server;
    static const AppContext context = context_for(server.base_url());
    static constexpr Fetch fetches[] = {
        [](const AppContext& c, std::stop_token s, double t) {
            return fetch_bitcoin_snapshot(c, s, t);
        },
        [](const AppContext& c, std::stop_token s, double t) {
            return fetch_monero_snapshot(c, s, t);
        },
        [](const AppContext& c, std::stop_token s, double t) {
            return fetch_litecoin_snapshot(c, s, t);
        },
        [](const AppContext& c, std::stop_token s, double t) {
            return fetch_dogecoin_snapshot(c, s, t);
        },
        [](const AppContext& c, std::stop_token s, double t) {
            return fetch_ravencoin_snapshot(c, s, t);
        },
        [](const AppContext& c, std::stop_token s, double t) {
            return fetch_ethereum_classic_snapshot(c, s, t);
        },
    };
    if (size == 0) return 0;
    const Fetch fetch = fetches[data[0] % std::size(fetches)];
    server.queue(fuzz::split_parts(fuzz::as_text(data + 1, size - 1)));
    try {
        const NetworkSnapshot snapshot = fetch(context, {}, 5.0);
        // A snapshot handed on carries only finite figures.
        for (double value : {snapshot.price_eur, snapshot.network_hashrate_hs,
                             snapshot.block_reward_coin, snapshot.block_time_seconds})
            if (!std::isfinite(value)) __builtin_trap();
    } catch (const Error&) {
    }
    return 0;
}
