#include "net/http_client.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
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

bool is_ipv4_loopback(std::string_view host) {
    // Four decimal octets, the first 127.
    int parts = 0;
    std::size_t pos = 0;
    while (pos <= host.size()) {
        const auto dot = host.find('.', pos);
        const auto piece = host.substr(pos, dot == std::string_view::npos ? host.npos : dot - pos);
        if (piece.empty() || piece.size() > 3) return false;
        int value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255 || (parts == 0 && value != 127)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return parts == 4;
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
        if (body != nullptr) body->clear();
        last_byte = Clock::now();
    }
};

std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->last_byte = Clock::now();
    return size * count;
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
    if (t.discarding) return n;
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
