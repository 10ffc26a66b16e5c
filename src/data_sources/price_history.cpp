#include "data_sources/price_history.h"

#include "common/errors.h"
#include "data_sources/service_request.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>

namespace tarvelo {

namespace {

using Json = nlohmann::ordered_json;

// Timestamps beyond the year 5000 are no dates of a price series.
constexpr double LATEST_SECONDS = 95617584000.0;

struct PriceHistorySource {
    std::string_view coin_key;
    std::string_view service;  // service key
    std::string_view id;       // Kraken pair or CoinGecko coin id
};

constexpr std::array<PriceHistorySource, 6> PRICE_HISTORY_SOURCES{{
    {"btc", "kraken", "XBTEUR"},
    {"xmr", "kraken", "XMREUR"},
    {"ltc", "kraken", "LTCEUR"},
    {"doge", "kraken", "DOGEEUR"},
    {"rvn", "coingecko", "ravencoin"},
    {"etc", "kraken", "ETCEUR"},
}};

const PriceHistorySource* source_of(std::string_view coin_key) {
    for (const auto& source : PRICE_HISTORY_SOURCES)
        if (source.coin_key == coin_key) return &source;
    return nullptr;
}

// A JSON number or a decimal text ("0.000123"); nullopt for anything else.
std::optional<double> json_real(const Json& value) {
    double d = 0.0;
    if (value.is_number()) {
        d = value.get<double>();
    } else if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec != std::errc() || end != text.data() + text.size() || text.empty())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// Collects (timestamp, price) pairs into one close per UTC day.
class CloseSeries {
  public:
    explicit CloseSeries(std::string_view service) : service_(service) {}

    void add(std::optional<double> seconds, std::optional<double> price) {
        if (!seconds || !price || *seconds < 0.0 || *seconds > LATEST_SECONDS)
            throw NetworkDataError(std::string(service_) +
                                   " lieferte einen unlesbaren Eintrag im Kursverlauf.");
        if (*price <= 0.0)
            throw NetworkDataError(std::string(service_) +
                                   " lieferte einen Tagesschlusskurs von null oder darunter; "
                                   "daraus lässt sich keine Kursschwankung schätzen.");
        if (*seconds < last_seconds_)
            throw NetworkDataError(std::string(service_) +
                                   " lieferte den Kursverlauf nicht in zeitlicher Reihenfolge.");
        last_seconds_ = *seconds;
        const auto day = static_cast<std::int64_t>(std::floor(*seconds / SECONDS_PER_DAY));
        if (!closes_.empty() && closes_.back().day == day)
            closes_.back().price_eur = *price;
        else
            closes_.push_back({day, *price});
    }

    std::vector<DailyClose> take() { return std::move(closes_); }

  private:
    std::string_view service_;
    double last_seconds_ = -1.0;
    std::vector<DailyClose> closes_;
};

std::string closes_phrase(std::size_t count) {
    if (count == 0) return "keinen Tagesschlusskurs";
    if (count == 1) return "nur einen Tagesschlusskurs";
    return fmt::format("nur {} Tagesschlusskurse", count);
}

std::string german_date(std::int64_t day) {
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{static_cast<int>(day)}}};
    return fmt::format("{:02}.{:02}.{}", static_cast<unsigned>(date.day()),
                       static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
}

}  // namespace

std::string volatility_source_text(const VolatilityEstimate& estimate) {
    return fmt::format("aus {} Tagesschlusskursen von {}, Stand {}", estimate.closes,
                       estimate.source, german_date(estimate.last_day));
}

std::vector<DailyClose> read_kraken_ohlc(std::string_view body) {
    const Json reply = parse_service_json(body);
    if (!reply.is_object()) throw NetworkDataError("Kraken lieferte keinen Kursverlauf.");
    if (const auto errors = reply.find("error");
        errors != reply.end() && errors->is_array() && !errors->empty()) {
        std::string joined;
        for (const auto& entry : *errors) {
            if (!joined.empty()) joined += ", ";
            joined += entry.is_string() ? entry.get<std::string>() : entry.dump();
        }
        throw NetworkDataError("Kraken meldete: " + joined);
    }
    // The rows stand under Kraken's own pair name (XXMRZEUR for XMREUR), beside "last".
    const Json* rows = nullptr;
    if (const auto result = reply.find("result"); result != reply.end() && result->is_object())
        for (const auto& [name, value] : result->items())
            if (value.is_array()) {
                rows = &value;
                break;
            }
    if (rows == nullptr) throw NetworkDataError("Kraken lieferte keinen Kursverlauf.");
    CloseSeries series("Kraken");
    // [time, open, high, low, close, vwap, volume, count]
    for (const auto& row : *rows) {
        const bool shaped = row.is_array() && row.size() >= 5;
        series.add(shaped ? json_real(row[0]) : std::nullopt,
                   shaped ? json_real(row[4]) : std::nullopt);
    }
    return series.take();
}

std::vector<DailyClose> read_coingecko_market_chart(std::string_view body) {
    const Json reply = parse_service_json(body);
    if (!reply.is_object()) throw NetworkDataError("CoinGecko lieferte keinen Kursverlauf.");
    if (const auto status = reply.find("status"); status != reply.end() && status->is_object())
        if (const auto message = status->find("error_message");
            message != status->end() && message->is_string())
            throw NetworkDataError("CoinGecko meldete: " + message->get<std::string>());
    const auto prices = reply.find("prices");
    if (prices == reply.end() || !prices->is_array())
        throw NetworkDataError("CoinGecko lieferte keinen Kursverlauf.");
    CloseSeries series("CoinGecko");
    // [milliseconds, price]
    for (const auto& point : *prices) {
        const bool shaped = point.is_array() && point.size() == 2;
        std::optional<double> ms = shaped ? json_real(point[0]) : std::nullopt;
        if (ms) *ms /= 1000.0;
        series.add(ms, shaped ? json_real(point[1]) : std::nullopt);
    }
    return series.take();
}

VolatilityEstimate volatility_from_closes(const std::vector<DailyClose>& closes,
                                          std::string source) {
    std::size_t first = closes.size();
    while (first > 0 && closes[first - 1].day > closes.back().day - VOLATILITY_DAYS) --first;
    const std::size_t count = closes.size() - first;
    if (count < static_cast<std::size_t>(MIN_VOLATILITY_CLOSES))
        throw NetworkDataError(fmt::format(
            "{} lieferte für die letzten {} Tage {}; für die Kursschwankung braucht es mindestens "
            "{}.",
            source, VOLATILITY_DAYS, closes_phrase(count), MIN_VOLATILITY_CLOSES));

    // A log return across dt days carries dt days of variance: weight it accordingly.
    double total_return = 0.0, total_days = 0.0;
    for (std::size_t i = first + 1; i < closes.size(); ++i) {
        total_return += std::log(closes[i].price_eur / closes[i - 1].price_eur);
        total_days += static_cast<double>(closes[i].day - closes[i - 1].day);
    }
    const double daily_mean = total_return / total_days;
    double squares = 0.0;
    for (std::size_t i = first + 1; i < closes.size(); ++i) {
        const double days = static_cast<double>(closes[i].day - closes[i - 1].day);
        const double deviation =
            std::log(closes[i].price_eur / closes[i - 1].price_eur) - daily_mean * days;
        squares += deviation * deviation / days;
    }
    const double daily_variance = squares / static_cast<double>(count - 2);
    VolatilityEstimate estimate;
    estimate.volatility = std::sqrt(daily_variance * VOLATILITY_DAYS);
    estimate.closes = static_cast<int>(count);
    estimate.source = std::move(source);
    estimate.last_day = closes.back().day;
    return estimate;
}

bool has_price_history(std::string_view coin_key) { return source_of(coin_key) != nullptr; }

VolatilityEstimate fetch_volatility(const AppContext& context, std::string_view coin_key,
                                    std::stop_token stop, double timeout_seconds) {
    const PriceHistorySource* source = source_of(coin_key);
    if (source == nullptr)
        throw NetworkDataError(
            fmt::format("Für '{}' ist kein Kursverlauf eingerichtet.", coin_key));
    const ServiceClient client{context, stop, timeout_seconds};
    if (source->service == "kraken") {
        const std::string body = client.get_text(
            client.address("kraken",
                           fmt::format("/0/public/OHLC?pair={}&interval=1440", source->id)),
            "Kraken");
        return volatility_from_closes(read_kraken_ohlc(body), "Kraken");
    }
    const std::string body = client.get_text(
        client.address("coingecko",
                       fmt::format("/api/v3/coins/{}/market_chart?vs_currency=eur&days={}"
                                   "&interval=daily",
                                   source->id, VOLATILITY_DAYS)),
        "CoinGecko");
    return volatility_from_closes(read_coingecko_market_chart(body), "CoinGecko");
}

}  // namespace tarvelo
