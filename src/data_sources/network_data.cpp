#include "data_sources/network_data.h"

#include "common/app_metadata.h"
#include "common/errors.h"
#include "common/text.h"
#include "common/timestamps.h"
#include "core/coin_profiles.h"
#include "data_sources/service_request.h"
#include "net/http_client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvelo {

namespace {

using Json = nlohmann::ordered_json;

std::string in_quotes(std::string_view text) { return fmt::format("„{}“", text); }

[[noreturn]] void unreadable_value(std::string_view service, std::string_view field) {
    throw NetworkDataError(std::string(service) + " lieferte keinen lesbaren Wert für " +
                           in_quotes(field) + ".");
}

// A decimal number text as the services write them ("771818804685.0007", " 3.125\n").
std::optional<double> parse_real(std::string_view text) {
    const std::string t = trim(text);
    std::string_view v = t;
    if (!v.empty() && v.front() == '+') {
        v.remove_prefix(1);
        if (!v.empty() && v.front() == '-') return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// JSON numbers and numeric strings alike; nullopt for anything else.
std::optional<double> json_real(const Json& value) {
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (value.is_string()) return parse_real(value.get_ref<const std::string&>());
    return std::nullopt;
}

const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(std::string(name));
    return it == object.end() ? nullptr : &*it;
}

double required_real(const Json& object, std::string_view name, std::string_view service) {
    const Json* value = member(object, name);
    const auto real = value != nullptr ? json_real(*value) : std::nullopt;
    if (!real) unreadable_value(service, name);
    return *real;
}

// Present and neither null, an empty text, nor zero.
bool has_value(const Json* value) {
    if (value == nullptr || value->is_null()) return false;
    if (value->is_string() && value->get_ref<const std::string&>().empty()) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_array() || value->is_object()) return !value->empty();
    const auto real = json_real(*value);
    return !real || *real != 0.0;
}

std::int64_t to_height(const Json& value, std::string_view field, std::string_view service) {
    const auto real = json_real(value);
    if (!real || std::fabs(*real) > 9.0e15) unreadable_value(service, field);
    return static_cast<std::int64_t>(*real);
}

using Client = ServiceClient;

double kraken_price(const Client& client, std::string_view pair) {
    const Json reply = client.get_json(
        client.address("kraken", fmt::format("/0/public/Ticker?pair={}", pair)), "Kraken");
    const Json* errors = member(reply, "error");
    if (errors != nullptr && errors->is_array() && !errors->empty()) {
        std::string joined;
        for (const auto& entry : *errors) {
            if (!joined.empty()) joined += ", ";
            joined += entry.is_string() ? entry.get<std::string>() : entry.dump();
        }
        throw NetworkDataError("Kraken meldete: " + joined);
    }
    const Json* result = member(reply, "result");
    if (result == nullptr || !result->is_object() || result->empty())
        throw NetworkDataError("Kraken lieferte keinen Kurs.");
    // Kraken answers under its own pair name (XXBTZEUR for XBTEUR), so take the first member.
    const Json& ticker = result->begin().value();
    const Json* last_trade = member(ticker, "c");
    if (last_trade == nullptr || !last_trade->is_array() || last_trade->empty())
        unreadable_value("Kraken", "c");
    const auto price = json_real((*last_trade)[0]);
    if (!price) unreadable_value("Kraken", "c");
    return *price;
}

double coingecko_price(const Client& client, std::string_view coin_id) {
    const Json reply = client.get_json(
        client.address("coingecko",
                       fmt::format("/api/v3/simple/price?ids={}&vs_currencies=eur", coin_id)),
        "CoinGecko");
    const Json* coin = member(reply, coin_id);
    const Json* eur = coin != nullptr ? member(*coin, "eur") : nullptr;
    const auto price = eur != nullptr ? json_real(*eur) : std::nullopt;
    if (!price) throw NetworkDataError("CoinGecko lieferte keinen EUR-Kurs.");
    return *price;
}

Json blockchair_data(const Client& client, std::string_view chain) {
    const Json reply = client.get_json(
        client.address("blockchair", fmt::format("/{}/stats", chain)), "Blockchair");
    const Json* data = member(reply, "data");
    if (data == nullptr || !data->is_object())
        throw NetworkDataError(fmt::format("Blockchair lieferte keine {}-Netzwerkdaten.", chain));
    return *data;
}

// The first node with a network hashrate and a height.
Json two_miners_node(const Client& client, std::string_view coin_code) {
    std::string base;
    try {
        base = client.context.services.base_url("two_miners");
    } catch (const InvalidValueError& e) {
        throw NetworkDataError(e.what());
    }
    const auto placeholder = base.find("{coin}");
    if (placeholder != std::string::npos) base.replace(placeholder, 6, coin_code);
    const Json reply = client.get_json(join_service_url(base, "/api/stats"), "2Miners");

    std::vector<const Json*> candidates;
    if (const Json* nodes = member(reply, "nodes")) {
        if (nodes->is_array())
            for (const auto& node : *nodes) candidates.push_back(&node);
        else if (nodes->is_object())
            candidates.push_back(nodes);
    }
    for (const Json* node : candidates)
        if (node->is_object() && has_value(member(*node, "networkhashps")) &&
            has_value(member(*node, "height")))
            return *node;
    throw NetworkDataError("2Miners lieferte keine " + ascii_upper(coin_code) + "-Netzwerkdaten.");
}

NetworkSnapshot snapshot(const Client& client, std::string coin, std::string algorithm,
                         double price, double hashrate, double reward, double block_time,
                         std::string summary) {
    NetworkSnapshot s;
    s.coin = std::move(coin);
    s.algorithm = std::move(algorithm);
    s.price_eur = price;
    s.network_hashrate_hs = hashrate;
    s.block_reward_coin = reward;
    s.block_time_seconds = block_time;
    s.fetched_at = utc_timestamp(client.context.clock());
    s.source_summary = std::move(summary);
    return s;
}

using Fetch = NetworkSnapshot (*)(const AppContext&, std::stop_token, double);

struct LiveSource {
    std::string_view key;
    Fetch fetch;
};

constexpr std::array<LiveSource, 6> LIVE_SOURCES{{
    {"btc", &fetch_bitcoin_snapshot},
    {"xmr", &fetch_monero_snapshot},
    {"ltc", &fetch_litecoin_snapshot},
    {"doge", &fetch_dogecoin_snapshot},
    {"rvn", &fetch_ravencoin_snapshot},
    {"etc", &fetch_ethereum_classic_snapshot},
}};

}  // namespace

std::string network_user_agent() { return fmt::format("Tarvelo/{} (+{})", VERSION, WEBSITE_URL); }

NetworkSnapshot fetch_snapshot(const AppContext& context, std::string_view coin_key,
                               std::stop_token stop, double timeout_seconds) {
    const CoinProfile* profile = nullptr;
    try {
        profile = &profile_by_key(coin_key);
    } catch (const LookupError&) {
        throw NetworkDataError(
            fmt::format("Keine Live-Datenquelle für '{}' eingerichtet.", coin_key));
    }
    for (const auto& source : LIVE_SOURCES)
        if (source.key == profile->key) return source.fetch(context, stop, timeout_seconds);
    throw NetworkDataError("Für " + profile->name + " ist keine Live-Datenquelle eingerichtet.");
}

NetworkSnapshot fetch_bitcoin_snapshot(const AppContext& context, std::stop_token stop,
                                       double timeout_seconds) {
    const Client client{context, stop, timeout_seconds};
    const std::string source = client.display_name("btc_stats");
    const auto read = [&](std::string_view path) {
        const std::string body = client.get_text(client.address("btc_stats", path), source);
        const auto value = parse_real(body);
        if (!value) unreadable_value(source, path);
        return *value;
    };
    const double hashrate = read("/q/hashrate") * 1e9;
    double reward = read("/q/bcperblock");
    // The subsidy never exceeded 50 BTC; a larger figure is the same amount in satoshis.
    if (reward > 50.0) reward /= 1e8;
    const double price = kraken_price(client, "XBTEUR");
    return snapshot(
        client, "Bitcoin", "SHA-256", price, hashrate, reward, 600.0,
        source + " (Hashrate/Belohnung), Kraken (EUR-Kurs); Gebühren nicht eingerechnet");
}

NetworkSnapshot fetch_monero_snapshot(const AppContext& context, std::stop_token stop,
                                      double timeout_seconds) {
    const Client client{context, stop, timeout_seconds};
    const std::string explorer = client.display_name("xmr_explorer");
    const Json reply =
        client.get_json(client.address("xmr_explorer", "/api/networkinfo"), explorer);
    Json data = Json::object();
    if (const Json* d = member(reply, "data"); d != nullptr && d->is_object()) data = *d;
    if (!has_value(member(data, "status")))
        throw NetworkDataError("Der Monero-Explorer meldete keinen aktuellen Status.");
    const double price = kraken_price(client, "XMREUR");
    const double hashrate = required_real(data, "hash_rate", explorer);
    double block_time = 120.0;
    if (has_value(member(data, "target"))) block_time = required_real(data, "target", explorer);
    return snapshot(client, "Monero", "RandomX", price, hashrate, 0.6, block_time,
                    explorer + " (Netzwerk), Kraken (EUR-Kurs), Monero-Tail-Emission 0,6 XMR");
}

NetworkSnapshot fetch_litecoin_snapshot(const AppContext& context, std::stop_token stop,
                                        double timeout_seconds) {
    const Client client{context, stop, timeout_seconds};
    const Json data = blockchair_data(client, "litecoin");
    std::int64_t height = 0;
    for (const char* field : {"best_block_height", "blocks"}) {
        const Json* value = member(data, field);
        if (has_value(value)) {
            height = to_height(*value, field, "Blockchair");
            break;
        }
    }
    if (height <= 0)
        throw NetworkDataError("Blockchair lieferte keine aktuelle Litecoin-Blockhöhe.");
    const double price = kraken_price(client, "LTCEUR");
    const double hashrate = required_real(data, "hashrate_24h", "Blockchair");
    return snapshot(client, "Litecoin", "Scrypt", price, hashrate, litecoin_block_reward(height),
                    150.0,
                    "Blockchair (24-h-Hashrate/Blockhöhe " + std::to_string(height) +
                        "), Kraken (EUR-Kurs), protokollbasierte LTC-Blocksubvention; Gebühren "
                        "nicht eingerechnet");
}

NetworkSnapshot fetch_dogecoin_snapshot(const AppContext& context, std::stop_token stop,
                                        double timeout_seconds) {
    const Client client{context, stop, timeout_seconds};
    const Json data = blockchair_data(client, "dogecoin");
    const double price = kraken_price(client, "DOGEEUR");
    const double hashrate = required_real(data, "hashrate_24h", "Blockchair");
    return snapshot(client, "Dogecoin", "Scrypt / AuxPoW", price, hashrate, 10000.0, 60.0,
                    "Blockchair (24-h-Hashrate), Kraken (EUR-Kurs), feste "
                    "10.000-DOGE-Blockbelohnung; Merged-Mining-Zusatzerträge nicht eingerechnet");
}

NetworkSnapshot fetch_ravencoin_snapshot(const AppContext& context, std::stop_token stop,
                                         double timeout_seconds) {
    const Client client{context, stop, timeout_seconds};
    const Json node = two_miners_node(client, "rvn");
    const std::int64_t height = to_height(node.at("height"), "height", "2Miners");
    const double price = coingecko_price(client, "ravencoin");
    const double hashrate = required_real(node, "networkhashps", "2Miners");
    return snapshot(client, "Ravencoin", "KAWPOW", price, hashrate, ravencoin_block_reward(height),
                    60.0,
                    "2Miners (Netzwerk/Blockhöhe " + std::to_string(height) +
                        "), CoinGecko (EUR-Kurs), höhenabhängige RVN-Blocksubvention; Gebühren "
                        "nicht eingerechnet");
}

NetworkSnapshot fetch_ethereum_classic_snapshot(const AppContext& context, std::stop_token stop,
                                                double timeout_seconds) {
    const Client client{context, stop, timeout_seconds};
    const Json node = two_miners_node(client, "etc");
    const std::int64_t height = to_height(node.at("height"), "height", "2Miners");
    const double price = kraken_price(client, "ETCEUR");
    const double hashrate = required_real(node, "networkhashps", "2Miners");
    return snapshot(client, "Ethereum Classic", "ETCHash", price, hashrate,
                    ethereum_classic_block_reward(height), 13.0,
                    "2Miners (Netzwerk/Blockhöhe " + std::to_string(height) +
                        "), Kraken (EUR-Kurs), ECIP-1017-Basisbelohnung; Gebühren, Uncle-Erträge "
                        "und MEV nicht eingerechnet");
}

double litecoin_block_reward(std::int64_t height) {
    return std::ldexp(50.0, -static_cast<int>(std::min<std::int64_t>(
                                std::max<std::int64_t>(height, 0) / 840000, 2000)));
}

double ravencoin_block_reward(std::int64_t height) {
    return std::ldexp(5000.0, -static_cast<int>(std::min<std::int64_t>(
                                  std::max<std::int64_t>(height, 0) / 2100000, 2000)));
}

double ethereum_classic_block_reward(std::int64_t height) {
    const std::int64_t era = height <= 0 ? 0 : (height - 1) / 5000000;
    return 5.0 * std::pow(0.8, static_cast<double>(era));
}

std::vector<SnapshotOutcome> fetch_snapshots(const AppContext& context,
                                             const std::vector<std::string>& coin_keys,
                                             std::stop_token stop, double timeout_seconds) {
    std::vector<SnapshotOutcome> outcomes(coin_keys.size());
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;  // anything but a German message, passed on after the join

    const auto work = [&] {
        for (;;) {
            if (stop.stop_requested()) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= coin_keys.size()) return;
            SnapshotOutcome& outcome = outcomes[i];
            outcome.coin_key = coin_keys[i];
            try {
                outcome.snapshot = fetch_snapshot(context, coin_keys[i], stop, timeout_seconds);
            } catch (const CancelledError&) {
                return;
            } catch (const Error& e) {
                outcome.error = e.what();
            } catch (...) {
                const std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        const auto count = std::min<std::size_t>(SNAPSHOT_WORKERS, coin_keys.size());
        for (std::size_t w = 0; w < count; ++w) workers.emplace_back(work);
    }  // joined here
    if (stop.stop_requested()) throw CancelledError();
    if (failure) std::rethrow_exception(failure);
    return outcomes;
}

}  // namespace tarvelo
