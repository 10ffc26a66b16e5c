#pragma once

#include "common/errors.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelo {

// One blocking GET, safe to run on several threads at once. Only https addresses are fetched, plain
// http only for loopback hosts (127.0.0.0/8, localhost, ::1). Redirects are followed under the same
// rule, and never further inside than the start: a request to a public service is not sent on to
// this computer or the local network.
struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value
    // The name lookup included.
    double connect_timeout_seconds = 10.0;
    // The whole request, a trickling body included, ends within this time. 0: no overall
    // deadline (downloads, which keep the stall rule and the redirect time below).
    double total_timeout_seconds = 10.0;
    // Longest wait for the next bytes of the reply. 0: no stall rule.
    double read_timeout_seconds = 10.0;
    // A requested stop ends the transfer within about 100 ms with CancelledError, also while no
    // byte arrives or a name lookup hangs.
    std::stop_token stop;
    // The request fails with BodyTooLarge when more bytes arrive. 0: unlimited. A redirect's own
    // body is never read and may hold at most MAX_REDIRECT_BODY_BYTES, whatever this says.
    std::uint64_t max_body_bytes = 0;
    // A redirect, from its status line to its last byte, ends within this time, also in a
    // download without an overall deadline.
    double redirect_timeout_seconds = 10.0;
    int max_redirects = 10;
};

inline constexpr std::uint64_t MAX_REDIRECT_BODY_BYTES = 65536;

struct HttpResponse {
    long status = 0;
    std::string effective_url;  // after redirects
    std::string content_type;   // raw header value, empty when missing
    std::string charset;        // charset parameter of the content type, lower case; empty if none
    std::string body;           // empty for the streaming variant
    std::uint64_t body_bytes = 0;
};

// A failed transfer. reason() is a German phrase naming the host and the cause ("xmrchain.net hat
// nicht innerhalb von 10 Sekunden geantwortet"), for callers that put it into their own German
// message; what() is a complete German sentence by itself. A requested stop is no HttpError but
// CancelledError.
class HttpError : public Error {
  public:
    enum class Kind {
        Transport,     // connection, TLS, DNS, protocol failures
        Timeout,       // connect timeout, overall deadline or stall rule
        Status,        // the server answered with an HTTP error status
        BodyTooLarge,  // more than max_body_bytes arrived
        UnsafeUrl,     // not https and not a loopback host, or not a valid address
    };

    HttpError(Kind kind, std::string reason, long status = 0);
    Kind kind() const noexcept { return kind_; }
    const std::string& reason() const noexcept { return reason_; }
    long status() const noexcept { return status_; }

  private:
    Kind kind_;
    std::string reason_;
    long status_;
};

// Receives the body in blocks as they arrive; may throw to abort the transfer (the exception is
// passed on to the caller of http_get_stream unchanged).
using HttpBlockSink = std::function<void(std::string_view block)>;
// received bytes so far and the announced total, when the server sent one; may throw to abort.
using HttpProgress =
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Reads the whole body into the response.
HttpResponse http_get(const HttpRequest& request);

// Hands the body to `sink` block by block so large downloads are never held in memory.
HttpResponse http_get_stream(const HttpRequest& request, const HttpBlockSink& sink,
                             const HttpProgress& progress = {});

// Whether the address may be fetched: https, or http to a loopback host.
bool is_allowed_url(std::string_view url);
bool is_loopback_host(std::string_view host);

// Where a host lies, judged by its name or literal address alone (nothing is looked up).
// Loopback: localhost and its subdomains, 127.0.0.0/8, 0.0.0.0/8, ::1, ::. Private: 10/8,
// 100.64/10, 169.254/16, 172.16/12, 192.168/16, fc00::/7, fe80::/10, fec0::/10. IPv4 addresses
// embedded in IPv6 (::ffff:a.b.c.d, ::a.b.c.d) count as themselves.
enum class HostScope { Public, Private, Loopback };
HostScope host_scope(std::string_view host);

// Whether a request that started at `start_url` may follow a redirect to `target_url`: the target
// passes is_allowed_url and lies no further inside than the start (a public start reaches neither
// private nor loopback hosts, a private start no loopback host).
bool is_allowed_redirect(std::string_view start_url, std::string_view target_url);

// The charset parameter of a Content-Type value, lower case without quotes; empty if none.
std::string content_type_charset(std::string_view content_type);

// Resolves `reference` (absolute or relative) against `base` as a browser would.
std::string resolve_url(std::string_view base, std::string_view reference);

// The host of an address, with ":port" when one is given; empty for an invalid address.
std::string url_host_and_port(std::string_view url);

}  // namespace tarvelo
