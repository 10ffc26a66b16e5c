#include "net/service_addresses.h"

#include "common/app_metadata.h"
#include "common/errors.h"
#include "net/http_client.h"
#include "platform/environment.h"
#include "platform/json_input.h"
#include "platform/utf8_path.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarvelo {

namespace {

struct DefaultAddress {
    std::string_view key;
    std::string_view url;
};

constexpr std::array<DefaultAddress, SERVICE_KEYS.size()> DEFAULT_ADDRESSES{{
    {"btc_stats", "https://blockchain.info"},
    {"xmr_explorer", "https://xmrchain.net"},
    {"kraken", "https://api.kraken.com"},
    {"blockchair", "https://api.blockchair.com"},
    {"two_miners", "https://{coin}.2miners.com"},
    {"coingecko", "https://api.coingecko.com"},
    {"whattomine", "https://whattomine.com"},
    {"github_api", "https://api.github.com"},
    {"github_web", "https://github.com"},
    {"update", UPDATE_URL},
}};

bool is_service_key(std::string_view key) {
    return std::find(SERVICE_KEYS.begin(), SERVICE_KEYS.end(), key) != SERVICE_KEYS.end();
}

std::string in_quotes(std::string_view text) { return fmt::format("„{}“", text); }

// Checks one replacement; `in_file` is " in „<file>“" or empty.
void check_address(const std::string& key, const std::string& value, const std::string& in_file) {
    std::string url = value;
    if (key == "two_miners") {
        const auto pos = url.find("{coin}");
        if (pos == std::string::npos)
            throw InvalidValueError("Die Adresse des Dienstes " + in_quotes(key) + in_file +
                                    " muss den Platzhalter {coin} enthalten.");
        url.replace(pos, 6, "rvn");
    }
    if (!is_allowed_url(url))
        throw InvalidValueError("Die Adresse des Dienstes " + in_quotes(key) + in_file +
                                " muss mit https:// beginnen (http:// nur für den eigenen "
                                "Rechner).");
}

std::map<std::string, std::string> read_services_file(const std::string& utf8_path) {
    const std::string shown = in_quotes(utf8_path);
    std::ifstream in(path_from_utf8(utf8_path), std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in || in.bad())
        throw InvalidValueError("Die Dienstadressen-Datei " + shown +
                                " konnte nicht gelesen werden.");
    nlohmann::json doc;
    try {
        // The reader skips a leading byte order mark, as editors on Windows write one.
        doc = parse_json_input(bytes.str());
    } catch (const nlohmann::json::exception&) {
        throw InvalidValueError("Die Dienstadressen-Datei " + shown +
                                " enthält kein gültiges JSON.");
    }
    if (!doc.is_object())
        throw InvalidValueError("Die Dienstadressen-Datei " + shown +
                                " muss ein JSON-Objekt mit Dienstadressen enthalten.");
    std::map<std::string, std::string> replaced;
    for (const auto& [key, value] : doc.items()) {
        if (!is_service_key(key))
            throw InvalidValueError("Die Dienstadressen-Datei " + shown +
                                    " enthält den unbekannten Dienst " + in_quotes(key) + ".");
        if (!value.is_string())
            throw InvalidValueError("Die Adresse des Dienstes " + in_quotes(key) + " in " + shown +
                                    " muss ein Text sein.");
        check_address(key, value.get<std::string>(), " in " + shown);
        replaced[key] = value.get<std::string>();
    }
    return replaced;
}

}  // namespace

std::string default_service_base_url(std::string_view key) {
    for (const auto& entry : DEFAULT_ADDRESSES)
        if (entry.key == key) return std::string(entry.url);
    throw LookupError("Der Onlinedienst " + in_quotes(key) + " ist unbekannt.", std::string(key));
}

ServiceAddresses::ServiceAddresses(const std::map<std::string, std::string>& replaced) {
    for (const auto& [key, value] : replaced) {
        if (!is_service_key(key))
            throw InvalidValueError("Der Onlinedienst " + in_quotes(key) + " ist unbekannt.");
        check_address(key, value, "");
        replaced_.emplace(key, value);
    }
}

ServiceAddresses ServiceAddresses::from_file(const std::string& utf8_path) {
    ServiceAddresses addresses;
    for (auto& [key, value] : read_services_file(utf8_path))
        addresses.replaced_.emplace(key, std::move(value));
    return addresses;
}

ServiceAddresses ServiceAddresses::from_file_or_error(const std::string& utf8_path) {
    try {
        return from_file(utf8_path);
    } catch (const InvalidValueError& e) {
        ServiceAddresses unusable;
        unusable.error_ = e.what();
        return unusable;
    }
}

ServiceAddresses ServiceAddresses::from_environment() {
    const auto file = platform::env_value(SERVICES_ENV);
    if (!file || file->empty()) return {};
    return from_file_or_error(*file);
}

std::string ServiceAddresses::base_url(std::string_view key) const {
    std::string fallback = default_service_base_url(key);
    if (!error_.empty()) throw InvalidValueError(error_);
    const auto it = replaced_.find(key);
    return it == replaced_.end() ? fallback : it->second;
}

std::string ServiceAddresses::url(std::string_view key, std::string_view path_and_query) const {
    return join_service_url(base_url(key), path_and_query);
}

std::string join_service_url(std::string_view base, std::string_view path_and_query) {
    std::string url(base);
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += path_and_query;
    return url;
}

}  // namespace tarvelo
