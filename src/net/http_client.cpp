#include "net/http_client.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

namespace tarvelo {

namespace {

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string url_part(CURLU* u, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

CurlUrl parse_url(std::string_view url) {
    CurlUrl u(curl_url());
    if (!u) return {};
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return {};
    return u;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

using Ipv4 = std::array<std::uint8_t, 4>;
using Ipv6 = std::array<std::uint8_t, 16>;

// Four decimal octets.
std::optional<Ipv4> parse_ipv4(std::string_view text) {
    Ipv4 address{};
    std::size_t parts = 0;
    std::size_t pos = 0;
    for (;;) {
        const auto dot = text.find('.', pos);
        const auto piece = text.substr(pos, dot == std::string_view::npos ? text.npos : dot - pos);
        if (parts == address.size() || piece.empty() || piece.size() > 3) return std::nullopt;
        int value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return std::nullopt;
        address[parts++] = static_cast<std::uint8_t>(value);
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    if (parts != address.size()) return std::nullopt;
    return address;
}

// Hex groups with at most one "::", the last 32 bits optionally written as an IPv4 address.
std::optional<Ipv6> parse_ipv6(std::string_view text) {
    std::array<std::uint16_t, 8> head{};
    std::array<std::uint16_t, 8> tail{};
    std::size_t head_count = 0;
    std::size_t tail_count = 0;
    bool gap = false;
    if (text.substr(0, 2) == "::") {
        gap = true;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == ':') {
        return std::nullopt;
    }
    const auto push = [&](std::uint16_t group) {
        if (head_count + tail_count == 8) return false;
        (gap ? tail[tail_count++] : head[head_count++]) = group;
        return true;
    };
    while (!text.empty()) {
        const auto colon = text.find(':');
        const auto piece = text.substr(0, colon);
        if (colon == std::string_view::npos && piece.find('.') != std::string_view::npos) {
            const auto v4 = parse_ipv4(piece);
            if (!v4 || !push(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1])) ||
                !push(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3])))
                return std::nullopt;
            break;
        }
        if (piece.empty() || piece.size() > 4) return std::nullopt;
        unsigned value = 0;
        for (char c : piece) {
            const int digit = hex_digit_value(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        if (!push(static_cast<std::uint16_t>(value))) return std::nullopt;
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
        if (text.substr(0, 1) == ":") {
            if (gap) return std::nullopt;
            gap = true;
            text.remove_prefix(1);
        } else if (text.empty()) {
            return std::nullopt;  // a single trailing colon
        }
    }
    const std::size_t count = head_count + tail_count;
    if (gap ? count > 7 : count != 8) return std::nullopt;
    Ipv6 address{};
    const auto put = [&](std::size_t index, std::uint16_t group) {
        address[index * 2] = static_cast<std::uint8_t>(group >> 8);
        address[index * 2 + 1] = static_cast<std::uint8_t>(group & 0xff);
    };
    for (std::size_t i = 0; i < head_count; ++i) put(i, head[i]);
    for (std::size_t i = 0; i < tail_count; ++i) put(8 - tail_count + i, tail[i]);
    return address;
}

HostScope ipv4_scope(const Ipv4& a) {
    if (a[0] == 127 || a[0] == 0) return HostScope::Loopback;  // 0.0.0.0 reaches this computer
    if (a[0] == 10 || (a[0] == 100 && (a[1] & 0xc0) == 64) || (a[0] == 169 && a[1] == 254) ||
        (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168))
        return HostScope::Private;
    return HostScope::Public;
}

HostScope ipv6_scope(const Ipv6& a) {
    const auto zero_up_to = [&](std::size_t end) {
        return std::all_of(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(end),
                           [](std::uint8_t b) { return b == 0; });
    };
    const Ipv4 embedded{a[12], a[13], a[14], a[15]};
    if (zero_up_to(15) && a[15] <= 1) return HostScope::Loopback;  // ::1 and ::
    if (zero_up_to(10) && a[10] == 0xff && a[11] == 0xff) return ipv4_scope(embedded);
    if (zero_up_to(12)) return ipv4_scope(embedded);
    if ((a[0] & 0xfe) == 0xfc || (a[0] == 0xfe && (a[1] & 0x80) == 0x80)) return HostScope::Private;
    return HostScope::Public;
}

bool is_ipv4_loopback(std::string_view host) {
    const auto address = parse_ipv4(host);
    return address && (*address)[0] == 127;
}

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* curl = nullptr;
    const HttpBlockSink* sink = nullptr;
    const HttpProgress* progress = nullptr;
    std::string* body = nullptr;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    long status = 0;
    bool status_known = false;
    bool discarding = false;  // body of a redirect
    bool status_error = false;
    bool too_large = false;
    std::uint64_t redirect_bytes = 0;
    bool redirect_too_large = false;
    Clock::duration redirect_time{};
    // Set by a redirect's status line.
    std::optional<Clock::time_point> redirect_deadline;
    std::exception_ptr error;
    Clock::time_point last_byte;  // of the reply, headers included

    void reset() {
        received = 0;
        total.reset();
        status = 0;
        status_known = false;
        discarding = false;
        status_error = false;
        too_large = false;
        redirect_bytes = 0;
        redirect_too_large = false;
        redirect_deadline.reset();
        if (body != nullptr) body->clear();
        last_byte = Clock::now();
    }
};

// The code of a status line ("HTTP/1.1 302 Found", "HTTP/2 302"); 0 for other header lines.
long status_line_code(std::string_view line) {
    if (line.substr(0, 5) != "HTTP/") return 0;
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    long code = 0;
    for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.last_byte = Clock::now();
    // A redirect's clock starts with its status line: a redirect that trickles must not hold
    // a download that has no overall deadline.
    const long code = status_line_code(std::string_view(data, n));
    if (code >= 300 && code < 400 && !t.redirect_deadline)
        t.redirect_deadline = t.last_byte + t.redirect_time;
    return n;
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.last_byte = Clock::now();
    if (!t.status_known) {
        t.status_known = true;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
        if (t.status >= 300 && t.status < 400) {
            t.discarding = true;
        } else if (t.status >= 400) {
            // Error pages are never read.
            t.status_error = true;
            return 0;
        }
        curl_off_t length = -1;
        if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0)
            t.total = static_cast<std::uint64_t>(length);
    }
    if (t.discarding) {
        t.redirect_bytes += n;
        if (t.redirect_bytes > MAX_REDIRECT_BODY_BYTES) {
            t.redirect_too_large = true;
            return 0;
        }
        return n;
    }
    if (t.max_bytes != 0 && t.received + n > t.max_bytes) {
        t.too_large = true;
        return 0;
    }
    try {
        const std::string_view block(data, n);
        if (t.sink != nullptr)
            (*t.sink)(block);
        else
            t.body->append(block);
        t.received += n;
        if (t.progress != nullptr && *t.progress) (*t.progress)(t.received, t.total);
    } catch (...) {
        t.error = std::current_exception();
        return 0;
    }
    return n;
}

// "10 Sekunden", "1 Sekunde", "2,5 Sekunden".
std::string seconds_text(double seconds) {
    std::string number = format_general(seconds, 6);
    std::replace(number.begin(), number.end(), '.', ',');
    return number + (number == "1" ? " Sekunde" : " Sekunden");
}

std::string host_of(std::string_view url) {
    std::string host = url_host_and_port(url);
    return host.empty() ? std::string(url) : host;
}

void check_allowed(std::string_view url) {
    if (!is_allowed_url(url))
        throw HttpError(
            HttpError::Kind::UnsafeUrl,
            fmt::format("unsichere oder ungültige Adresse „{}“ (nur https, http nur für den "
                        "eigenen Rechner)",
                        url));
}

bool is_tls_failure(CURLcode rc) {
    switch (rc) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return true;
        default:
            return false;
    }
}

// curl's failure in German, naming the host; curl's own text only for the rare other causes.
[[noreturn]] void throw_transfer_failure(CURLcode rc, const char* detail, const std::string& host,
                                         double connect_seconds) {
    const std::string curl_text = detail[0] != '\0' ? detail : curl_easy_strerror(rc);
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
            throw HttpError(HttpError::Kind::Transport,
                            fmt::format("der Servername „{}“ konnte nicht aufgelöst werden", host));
        case CURLE_COULDNT_RESOLVE_PROXY:
            throw HttpError(
                HttpError::Kind::Transport,
                "der Name des eingestellten Proxy-Servers konnte nicht aufgelöst werden");
        case CURLE_COULDNT_CONNECT:
            throw HttpError(
                HttpError::Kind::Transport,
                fmt::format("die Verbindung zu {} wurde abgelehnt oder ist nicht möglich", host));
        case CURLE_OPERATION_TIMEDOUT:
            // Only the connect timeout is left to curl; the other time rules are ours.
            throw HttpError(HttpError::Kind::Timeout,
                            fmt::format("{} hat nicht innerhalb von {} eine Verbindung angenommen",
                                        host, seconds_text(connect_seconds)));
        case CURLE_PEER_FAILED_VERIFICATION:
            throw HttpError(HttpError::Kind::Transport,
                            fmt::format("das Zertifikat von {} ist nicht vertrauenswürdig ({})",
                                        host, curl_text));
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            throw HttpError(HttpError::Kind::Transport,
                            fmt::format("die Verbindung zu {} brach vorzeitig ab", host));
        default:
            break;
    }
    if (is_tls_failure(rc))
        throw HttpError(HttpError::Kind::Transport,
                        fmt::format("die sichere Verbindung (TLS) zu {} konnte nicht hergestellt "
                                    "werden ({})",
                                    host, curl_text));
    throw HttpError(HttpError::Kind::Transport,
                    fmt::format("die Übertragung von {} ist fehlgeschlagen ({})", host, curl_text));
}

struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Keeps the easy handle in the multi handle for one transfer.
class Attached {
  public:
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
            throw HttpError(HttpError::Kind::Transport, "curl konnte nicht gestartet werden");
    }
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

  private:
    CURLM* multi_;
    CURL* easy_;
};

struct Limits {
    std::stop_token stop;
    std::optional<Clock::time_point> deadline;
    double total_seconds = 0;
    std::optional<Clock::duration> stall;
    double stall_seconds = 0;
    double redirect_seconds = 0;
};

// Runs one transfer, checking the stop token and our own time rules at least every 100 ms.
CURLcode run_transfer(CURLM* multi, CURL* easy, Transfer& transfer, const Limits& limits,
                      const std::string& host) {
    const Attached attached(multi, easy);
    constexpr auto TICK = std::chrono::milliseconds(100);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            throw HttpError(HttpError::Kind::Transport,
                            fmt::format("die Übertragung von {} ist fehlgeschlagen", host));
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE) return message->data.result;
            return CURLE_OK;
        }
        if (limits.stop.stop_requested()) throw CancelledError();
        const auto now = Clock::now();
        if (limits.deadline && now >= *limits.deadline)
            throw HttpError(HttpError::Kind::Timeout,
                            fmt::format("{} hat nicht innerhalb von {} geantwortet", host,
                                        seconds_text(limits.total_seconds)));
        if (transfer.redirect_deadline && now >= *transfer.redirect_deadline)
            throw HttpError(HttpError::Kind::Timeout,
                            fmt::format("{} hat die Weiterleitung nicht innerhalb von {} gesendet",
                                        host, seconds_text(limits.redirect_seconds)));
        if (limits.stall && now - transfer.last_byte >= *limits.stall)
            throw HttpError(HttpError::Kind::Timeout,
                            fmt::format("{} hat {} lang keine Daten gesendet", host,
                                        seconds_text(limits.stall_seconds)));
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(TICK);
        if (limits.deadline)
            wait = std::min(wait,
                            std::chrono::ceil<std::chrono::milliseconds>(*limits.deadline - now));
        if (limits.stall)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                      transfer.last_byte + *limits.stall - now));
        if (transfer.redirect_deadline)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                      *transfer.redirect_deadline - now));
        int descriptors = 0;
        curl_multi_poll(multi, nullptr, 0,
                        static_cast<int>(std::max<std::int64_t>(wait.count(), 1)), &descriptors);
    }
}

Clock::duration to_duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

HttpResponse perform(const HttpRequest& request, const HttpBlockSink* sink,
                     const HttpProgress* progress) {
    ensure_curl_initialised();
    check_allowed(request.url);
    if (request.stop.stop_requested()) throw CancelledError();

    Limits limits;
    limits.stop = request.stop;
    if (request.total_timeout_seconds > 0) {
        limits.deadline = Clock::now() + to_duration(request.total_timeout_seconds);
        limits.total_seconds = request.total_timeout_seconds;
    }
    if (request.read_timeout_seconds > 0) {
        limits.stall = to_duration(request.read_timeout_seconds);
        limits.stall_seconds = request.read_timeout_seconds;
    }
    limits.redirect_seconds = request.redirect_timeout_seconds;

    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl) throw HttpError(HttpError::Kind::Transport, "curl konnte nicht gestartet werden");
    CURL* c = curl.get();
    const std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!multi) throw HttpError(HttpError::Kind::Transport, "curl konnte nicht gestartet werden");
    // A stop wakes the waiting loop at once instead of at its next tick.
    const std::stop_callback wake(request.stop, [m = multi.get()] { curl_multi_wakeup(m); });

    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (appended == nullptr)
            throw HttpError(HttpError::Kind::Transport, "Kopfzeilen konnten nicht gesetzt werden");
        headers.release();
        headers.reset(appended);
    }

    HttpResponse response;
    Transfer transfer;
    transfer.curl = c;
    transfer.sink = sink;
    transfer.progress = progress;
    transfer.body = sink == nullptr ? &response.body : nullptr;
    transfer.max_bytes = request.max_body_bytes;
    transfer.redirect_time = to_duration(request.redirect_timeout_seconds);

    char error_text[CURL_ERROR_SIZE] = {};
    const long connect_ms =
        std::max(1L, static_cast<long>(std::ceil(request.connect_timeout_seconds * 1000.0)));

    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A stop or deadline during a hung name lookup leaves the resolver thread behind instead of
    // waiting for it when the transfer is removed.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, each target checked
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);

    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        transfer.reset();
        error_text[0] = '\0';
        const CurlUrl parsed = parse_url(url);
        const std::string host = parsed ? url_part(parsed.get(), CURLUPART_HOST) : std::string();
        const std::string shown_host = host_of(url);
        // A proxy from the environment must never see a loopback request.
        curl_easy_setopt(c, CURLOPT_NOPROXY, is_loopback_host(host) ? "*" : nullptr);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());

        const CURLcode rc = run_transfer(multi.get(), c, transfer, limits, shown_host);
        if (transfer.error) std::rethrow_exception(transfer.error);
        if (transfer.redirect_too_large)
            throw HttpError(HttpError::Kind::BodyTooLarge,
                            fmt::format("die Weiterleitung von {} ist größer als {} Bytes",
                                        shown_host, MAX_REDIRECT_BODY_BYTES));
        if (transfer.too_large)
            throw HttpError(HttpError::Kind::BodyTooLarge,
                            fmt::format("die Antwort von {} ist größer als {} Bytes", shown_host,
                                        request.max_body_bytes));
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (transfer.status_error || (rc == CURLE_OK && status >= 400))
            throw HttpError(HttpError::Kind::Status,
                            fmt::format("{} antwortete mit HTTP-Status {}", shown_host, status),
                            status);
        if (rc != CURLE_OK)
            throw_transfer_failure(rc, error_text, shown_host, request.connect_timeout_seconds);
        if (status >= 300 && status < 400) {
            char* location = nullptr;
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
            if (location == nullptr)
                throw HttpError(
                    HttpError::Kind::Status,
                    fmt::format("{} antwortete mit HTTP-Status {} ohne Ziel", shown_host, status),
                    status);
            if (redirects >= request.max_redirects)
                throw HttpError(HttpError::Kind::Transport,
                                fmt::format("{} leitete zu oft weiter (mehr als {}-mal)",
                                            shown_host, request.max_redirects));
            std::string next(location);
            check_allowed(next);
            if (!is_allowed_redirect(request.url, next))
                throw HttpError(HttpError::Kind::UnsafeUrl,
                                fmt::format("{} leitete zur Adresse „{}“ im eigenen Rechner oder "
                                            "lokalen Netz weiter, die nur direkt angefragt "
                                            "werden darf",
                                            shown_host, next));
            url = std::move(next);
            continue;
        }
        response.status = status;
        response.effective_url = url;
        char* content_type = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
            content_type != nullptr)
            response.content_type = content_type;
        response.charset = content_type_charset(response.content_type);
        response.body_bytes = transfer.received;
        return response;
    }
}

}  // namespace

HttpError::HttpError(Kind kind, std::string reason, long status)
    : Error("Die Daten konnten nicht aus dem Netz geladen werden: " + reason + "."),
      kind_(kind),
      reason_(std::move(reason)),
      status_(status) {}

HttpResponse http_get(const HttpRequest& request) { return perform(request, nullptr, nullptr); }

HttpResponse http_get_stream(const HttpRequest& request, const HttpBlockSink& sink,
                             const HttpProgress& progress) {
    return perform(request, &sink, &progress);
}

bool is_loopback_host(std::string_view host) {
    std::string h = ascii_lower(host);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (!h.empty() && h.back() == '.') h.pop_back();
    return h == "localhost" || h == "::1" || is_ipv4_loopback(h);
}

HostScope host_scope(std::string_view host) {
    std::string h = ascii_lower(host);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
        h = h.substr(1, h.size() - 2);
        h = h.substr(0, h.find('%'));  // zone
        const auto v6 = parse_ipv6(h);
        return v6 ? ipv6_scope(*v6) : HostScope::Public;
    }
    if (!h.empty() && h.back() == '.') h.pop_back();
    // curl answers localhost and its subdomains itself, without asking the resolver.
    if (h == "localhost" || h.ends_with(".localhost")) return HostScope::Loopback;
    if (const auto v4 = parse_ipv4(h)) return ipv4_scope(*v4);
    if (const auto v6 = parse_ipv6(h.substr(0, h.find('%')))) return ipv6_scope(*v6);
    return HostScope::Public;
}

bool is_allowed_redirect(std::string_view start_url, std::string_view target_url) {
    if (!is_allowed_url(target_url)) return false;
    const CurlUrl start = parse_url(start_url);
    const CurlUrl target = parse_url(target_url);
    // An unreadable start counts as public, the strictest case.
    const HostScope from =
        start ? host_scope(url_part(start.get(), CURLUPART_HOST)) : HostScope::Public;
    const HostScope to = host_scope(url_part(target.get(), CURLUPART_HOST));
    return static_cast<int>(to) <= static_cast<int>(from);
}

bool is_allowed_url(std::string_view url) {
    const CurlUrl u = parse_url(url);
    if (!u) return false;
    const std::string scheme = ascii_lower(url_part(u.get(), CURLUPART_SCHEME));
    const std::string host = url_part(u.get(), CURLUPART_HOST);
    if (host.empty()) return false;
    if (scheme == "https") return true;
    return scheme == "http" && is_loopback_host(host);
}

std::string content_type_charset(std::string_view content_type) {
    std::size_t pos = content_type.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = content_type.find(';', pos + 1);
        const std::string_view param = content_type.substr(
            pos + 1, next == std::string_view::npos ? content_type.npos : next - pos - 1);
        pos = next;
        const auto eq = param.find('=');
        if (eq == std::string_view::npos) continue;
        if (!equals_ci_ascii(trim(param.substr(0, eq)), "charset")) continue;
        std::string value = trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = trim(std::string_view(value).substr(1, value.size() - 2));
        return ascii_lower(value);
    }
    return {};
}

std::string resolve_url(std::string_view base, std::string_view reference) {
    CurlUrl u = parse_url(base);
    if (!u) return std::string(reference);
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(reference).c_str(), 0) != CURLUE_OK)
        return std::string(reference);
    const std::string resolved = url_part(u.get(), CURLUPART_URL);
    return resolved.empty() ? std::string(reference) : resolved;
}

std::string url_host_and_port(std::string_view url) {
    const CurlUrl u = parse_url(url);
    if (!u) return {};
    std::string host = url_part(u.get(), CURLUPART_HOST);
    const std::string port = url_part(u.get(), CURLUPART_PORT);
    if (!host.empty() && !port.empty()) host += ":" + port;
    return host;
}

}  // namespace tarvelo
