#pragma once

#include "net/app_context.h"

#include <nlohmann/json.hpp>

#include <stop_token>
#include <string>
#include <string_view>

namespace tarvelo {

// Requests to the live-data services under one set of rules: the user agent and the JSON Accept
// header, one deadline for connecting, for the whole request and for each wait for bytes, the
// reply size cap, UTF-8 and JSON checks. Every failure is a NetworkDataError with a German
// message, or CancelledError when `stop` is requested.
struct ServiceClient {
    const AppContext& context;
    std::stop_token stop;
    double timeout_seconds;

    // The body of a GET; `service` names the service in messages.
    std::string get_text(const std::string& url, std::string_view service) const;
    nlohmann::ordered_json get_json(const std::string& url, std::string_view service) const;
    // The address of a service key joined with a path and query.
    std::string address(std::string_view key, std::string_view path_and_query) const;
    // The host (and port) of a service key, for messages and summaries.
    std::string display_name(std::string_view key) const;
};

// A service's JSON reply: bounded nesting, no byte order mark; NetworkDataError otherwise.
nlohmann::ordered_json parse_service_json(std::string_view body);

}  // namespace tarvelo
