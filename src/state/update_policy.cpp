#include "state/update_policy.h"

#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "common/atomic_file.h"
#include "common/errors.h"
#include "common/json_text.h"
#include "common/numbers.h"
#include "common/text.h"
#include "net/app_context.h"
#include "net/http_client.h"
#include "platform/json_input.h"
#include "platform/local_date_at.h"
#include "state/state_file.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace tarvelo {

namespace fs = std::filesystem;
using std::chrono::year_month_day;

namespace {

std::string format_date(year_month_day date) {
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::optional<year_month_day> parse_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int parts[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (std::size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    }
    const year_month_day date{std::chrono::year{parts[0]},
                              std::chrono::month{static_cast<unsigned>(parts[1])},
                              std::chrono::day{static_cast<unsigned>(parts[2])}};
    if (!date.ok() || parts[0] < 1) return std::nullopt;
    return date;
}

// One dotted piece as a sign and digits without leading zeros; nullopt unless it is an integer
// the way Python's int() reads one (blanks around it, a sign, "_" between digits).
struct Integer {
    bool negative = false;
    std::string digits;
    bool operator<(const Integer& other) const {
        if (negative != other.negative) return negative;
        const bool magnitude_less = digits.size() != other.digits.size()
                                        ? digits.size() < other.digits.size()
                                        : digits < other.digits;
        const bool magnitude_equal = digits == other.digits;
        if (magnitude_equal) return false;
        return negative ? !magnitude_less : magnitude_less;
    }
};

std::optional<Integer> parse_integer(std::string_view raw) {
    const std::string trimmed = trim(raw);
    std::string_view text = trimmed;
    Integer value;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        value.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
    char previous = 0;
    for (char c : text) {
        if (c == '_') {
            if (previous == '_') return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            value.digits.push_back(c);
        } else {
            return std::nullopt;
        }
        previous = c;
    }
    const auto first = value.digits.find_first_not_of('0');
    value.digits = first == std::string::npos ? "0" : value.digits.substr(first);
    if (value.digits == "0") value.negative = false;
    return value;
}

std::vector<Integer> version_tuple(std::string_view version) {
    const std::string trimmed = trim(version);
    std::string_view text = trimmed;
    std::vector<Integer> pieces;
    while (true) {
        const auto dot = text.find('.');
        const auto piece = parse_integer(text.substr(0, dot));
        if (!piece) return {Integer{false, "0"}};
        pieces.push_back(*piece);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return pieces;
}

bool is_newer(std::string_view candidate) { return compare_versions(candidate, VERSION) > 0; }

// Scheme (any case) http or https, and a host.
bool is_http_address(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string scheme = ascii_lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return false;
    rest.remove_prefix(2);
    std::string_view netloc = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = netloc.rfind('@'); at != std::string_view::npos)
        netloc.remove_prefix(at + 1);
    std::string_view host;
    if (netloc.starts_with('[')) {
        const auto close = netloc.find(']');
        if (close == std::string_view::npos) return false;
        host = netloc.substr(1, close - 1);
    } else {
        host = netloc.substr(0, netloc.find(':'));
    }
    return !host.empty();
}

std::string usable_download_url(const std::string& url) {
    return is_http_address(url) ? url : std::string(WEBSITE_URL);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

std::string percent_decode_form(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            bytes.push_back(
                static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return encode_utf8(decode_utf8(bytes));
}

std::string form_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string json_member_text(const nlohmann::json& reply, const char* name) {
    const auto it = reply.find(name);
    if (it == reply.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_boolean()) return it->get<bool>() ? "True" : "False";
    if (it->is_number_float()) return format_json_real(it->get<double>());
    return it->dump();
}

UpdateStatus status_from_state(const UpdateState& state, year_month_day date) {
    UpdateStatus status;
    status.update_available = !state.newer_version.empty() && is_newer(state.newer_version);
    const auto deadline = parse_date(state.deadline_date);
    status.required = status.update_available && deadline && date >= *deadline;
    status.version = state.newer_version;
    status.deadline_date = state.deadline_date;
    status.download_url = usable_download_url(state.download_url);
    return status;
}

void write_update_state(const fs::path& path, const UpdateState& state) {
    nlohmann::ordered_json out;
    out["last_check_date"] = state.last_check_date;
    out["newer_version"] = state.newer_version;
    out["detected_date"] = state.detected_date;
    out["deadline_date"] = state.deadline_date;
    out["download_url"] = state.download_url;
    write_state_text(path, json_text(out) + "\n");
}

// The reply as JSON; an error text when it could not be fetched or read.
struct Reply {
    nlohmann::json value;
    std::string error;
};

Reply fetch_reply(std::string_view installation_id, const std::string& url, double timeout_seconds,
                  std::stop_token stop) {
    try {
        HttpRequest request;
        request.url = build_update_url(url, installation_id);
        request.headers = {{"User-Agent", fmt::format("Tarvelo/{}", VERSION)},
                           {"Accept", "application/json"}};
        request.connect_timeout_seconds = timeout_seconds;
        request.read_timeout_seconds = timeout_seconds;
        request.max_body_bytes = MAX_UPDATE_REPLY_BYTES;
        request.stop = std::move(stop);
        const HttpResponse response = http_get(request);
        if (response.body.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(response.body))
            return {nullptr, "Die Antwort ist kein gültiger UTF-8-Text."};
        nlohmann::json value = parse_json_input_or_discarded(response.body);
        if (value.is_discarded()) return {nullptr, "Die Antwort ist kein gültiges JSON."};
        return {std::move(value), {}};
    } catch (const HttpError& e) {
        return {nullptr, e.reason().empty() ? std::string(e.what()) : e.reason()};
    } catch (const Error& e) {
        return {nullptr, e.what()};
    }
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
    const auto x = version_tuple(a), y = version_tuple(b);
    if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end())) return -1;
    if (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end())) return 1;
    return 0;
}

std::string build_update_url(std::string_view url, std::string_view installation_id) {
    std::string_view rest = url;
    std::string_view fragment;
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    std::string_view query;
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    // Later duplicates overwrite the value but keep the place of the first occurrence.
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto set = [&](std::string key, std::string value) {
        const auto it = std::find_if(pairs.begin(), pairs.end(),
                                     [&](const auto& pair) { return pair.first == key; });
        if (it != pairs.end())
            it->second = std::move(value);
        else
            pairs.emplace_back(std::move(key), std::move(value));
    };
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            set(percent_decode_form(pair.substr(0, eq)),
                eq == std::string_view::npos ? std::string()
                                             : percent_decode_form(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    set("installation_id", std::string(installation_id));
    std::string out(rest);
    out += '?';
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) out += '&';
        out += form_encode(pairs[i].first) + "=" + form_encode(pairs[i].second);
    }
    if (!fragment.empty()) out += "#" + std::string(fragment);
    return out;
}

UpdateState read_update_state(const fs::path& path) {
    std::string text;
    try {
        text = read_file(path);
    } catch (const fs::filesystem_error&) {
        return {};
    }
    if (text.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(text)) return {};
    const nlohmann::json value = parse_json_input_or_discarded(text);
    if (value.is_discarded() || !value.is_object()) return {};
    const auto member = [&](const char* name) {
        const auto it = value.find(name);
        return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return {member("last_check_date"), member("newer_version"), member("detected_date"),
            member("deadline_date"), member("download_url")};
}

UpdateStatus current_update_status(const fs::path& state_path, year_month_day date) {
    return status_from_state(read_update_state(state_path), date);
}

UpdateStatus current_update_status(const AppContext& context) {
    return current_update_status(update_state_path(context.data_folder),
                                 platform::local_date_at(context.clock()));
}

UpdateStatus check_for_updates(std::string_view installation_id, const AppContext& context,
                               double timeout_seconds, std::stop_token stop) {
    return check_for_updates(installation_id, update_state_path(context.data_folder),
                             context.services.base_url("update"),
                             platform::local_date_at(context.clock()), timeout_seconds,
                             std::move(stop));
}

UpdateStatus check_for_updates(std::string_view installation_id, const fs::path& path,
                               const std::string& url, year_month_day day, double timeout_seconds,
                               std::stop_token stop) {
    const std::string day_text = format_date(day);
    UpdateState state = read_update_state(path);
    if (state.last_check_date == day_text) return status_from_state(state, day);

    const Reply reply = fetch_reply(installation_id, url, timeout_seconds, std::move(stop));
    if (!reply.error.empty()) {
        UpdateStatus status = status_from_state(state, day);
        status.message = "Updateprüfung nicht erreichbar: " + reply.error;
        return status;
    }
    if (!reply.value.is_object())
        throw InvalidValueError("Die Antwort der Updateprüfung ist kein JSON-Objekt.");

    state.last_check_date = day_text;
    const std::string version = trim(json_member_text(reply.value, "version"));
    if (is_newer(version)) {
        if (version != state.newer_version || state.detected_date.empty()) {
            state.newer_version = version;
            state.detected_date = day_text;
            state.deadline_date = format_date(
                year_month_day{std::chrono::sys_days{day} + std::chrono::days{UPDATE_GRACE_DAYS}});
        }
        state.download_url = usable_download_url(json_member_text(reply.value, "download_url"));
    } else {
        state.newer_version.clear();
        state.detected_date.clear();
        state.deadline_date.clear();
        state.download_url.clear();
    }
    write_update_state(path, state);

    UpdateStatus status = status_from_state(state, day);
    status.checked = true;
    status.message = status.update_available
                         ? fmt::format("Version {} ist verfügbar.", status.version)
                         : "Die installierte Version ist aktuell.";
    return status;
}

}  // namespace tarvelo
