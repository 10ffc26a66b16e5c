#include "data_sources/service_request.h"

#include "common/errors.h"
#include "common/text.h"
#include "data_sources/network_data.h"
#include "net/http_client.h"
#include "platform/json_input.h"

namespace tarvelo {

std::string ServiceClient::get_text(const std::string& url, std::string_view service) const {
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", network_user_agent()}, {"Accept", "application/json"}};
    request.connect_timeout_seconds = timeout_seconds;
    request.total_timeout_seconds = timeout_seconds;
    request.read_timeout_seconds = timeout_seconds;
    request.max_body_bytes = MAX_NETWORK_REPLY_BYTES;
    request.stop = stop;
    HttpResponse response;
    try {
        response = http_get(request);
    } catch (const HttpError& e) {
        if (e.kind() == HttpError::Kind::BodyTooLarge)
            throw NetworkDataError(std::string(service) +
                                   " lieferte eine unerwartet große Antwort (mehr als 1 MiB), "
                                   "die verworfen wurde.");
        throw NetworkDataError("Online-Daten konnten nicht geladen werden: " + e.reason() + ".");
    }
    if (!is_valid_utf8(response.body))
        throw NetworkDataError(std::string(service) +
                               " lieferte eine Antwort, die kein gültiger UTF-8-Text ist.");
    return std::move(response.body);
}

nlohmann::ordered_json ServiceClient::get_json(const std::string& url,
                                               std::string_view service) const {
    return parse_service_json(get_text(url, service));
}

std::string ServiceClient::address(std::string_view key, std::string_view path_and_query) const {
    try {
        return context.services.url(key, path_and_query);
    } catch (const InvalidValueError& e) {
        throw NetworkDataError(e.what());
    }
}

std::string ServiceClient::display_name(std::string_view key) const {
    try {
        return url_host_and_port(context.services.base_url(key));
    } catch (const InvalidValueError& e) {
        throw NetworkDataError(e.what());
    }
}

nlohmann::ordered_json parse_service_json(std::string_view body) {
    // The reader would skip a byte order mark silently; a JSON reply must not carry one.
    if (body.rfind("\xEF\xBB\xBF", 0) == 0)
        throw NetworkDataError("Der Onlinedienst lieferte ungültige JSON-Daten.");
    try {
        return parse_json_input<nlohmann::ordered_json>(body);
    } catch (const nlohmann::ordered_json::exception&) {
        throw NetworkDataError("Der Onlinedienst lieferte ungültige JSON-Daten.");
    }
}

}  // namespace tarvelo
