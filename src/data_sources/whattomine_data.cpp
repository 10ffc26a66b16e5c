#include "data_sources/whattomine_data.h"

#include "common/app_metadata.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/timestamps.h"
#include "net/http_client.h"

#include <fmt/format.h>

namespace tarvelo {

namespace {

std::string form_encode(std::string_view value) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '.' || c == '-' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace

std::string whattomine_user_agent() {
    return fmt::format("Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tarvelo/{}", VERSION);
}

std::string gpu_ranking_base_url(const ServiceAddresses& services) {
    return services.url("whattomine", whattomine::GPUS_PATH);
}

std::string build_gpu_ranking_url(const ServiceAddresses& services, double cost_usd_per_kwh) {
    if (!(cost_usd_per_kwh >= 0.0 && cost_usd_per_kwh <= 10.0))
        throw InvalidValueError("Der WhatToMine-Strompreis muss zwischen 0 und 10 USD/kWh liegen.");
    // + 0.0 turns -0 into 0, which would otherwise be written "-0".
    const std::string cost = format_general(cost_usd_per_kwh + 0.0, 6);
    return gpu_ranking_base_url(services) + "?cost=" + form_encode(cost) +
           "&cost_currency=USD&sort=efficiency_desc&nvidia=true&amd=true&filter=all";
}

GpuRankingSnapshot fetch_gpu_ranking(const AppContext& context, double cost_usd_per_kwh,
                                     std::stop_token stop, double timeout_seconds) {
    const std::string url = build_gpu_ranking_url(context.services, cost_usd_per_kwh);
    HttpRequest request;
    request.url = url;
    request.headers = {
        {"User-Agent", whattomine_user_agent()},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "de-DE,de;q=0.9,en;q=0.8"},
    };
    request.connect_timeout_seconds = timeout_seconds;
    request.total_timeout_seconds = timeout_seconds;
    request.read_timeout_seconds = timeout_seconds;
    request.stop = std::move(stop);
    request.max_body_bytes = whattomine::MAX_RESPONSE_BYTES;
    HttpResponse response;
    try {
        response = http_get(request);
    } catch (const HttpError& e) {
        switch (e.kind()) {
            case HttpError::Kind::BodyTooLarge:
                throw WhatToMineError(
                    "Die WhatToMine-Antwort ist unerwartet groß und wurde verworfen.");
            case HttpError::Kind::Status:
                throw WhatToMineError("WhatToMine antwortete mit HTTP-Status " +
                                      std::to_string(e.status()) + ".");
            default:
                throw WhatToMineError("WhatToMine ist derzeit nicht erreichbar: " + e.reason() +
                                      ".");
        }
    }
    const std::string html = decode_whattomine_body(
        response.body, response.charset.empty() ? "utf-8" : response.charset);
    GpuRankingSnapshot snapshot;
    snapshot.source_url = url;
    snapshot.entries = parse_gpu_ranking_html(html, gpu_ranking_base_url(context.services));
    snapshot.fetched_at = local_timestamp(context.clock());
    snapshot.cost_usd_per_kwh = cost_usd_per_kwh;
    return snapshot;
}

}  // namespace tarvelo
