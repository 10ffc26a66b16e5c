#include "data_sources/http_client.h"

#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace tarvelo {
namespace {

using test::CannedReply;
using test::LoopbackServer;

HttpRequest request_for(const LoopbackServer& server, const std::string& path) {
    HttpRequest r;
    r.url = server.base_url() + path;
    r.connect_timeout_seconds = 5;
    r.read_timeout_seconds = 5;
    return r;
}

HttpError::Kind failure_kind(const HttpRequest& request) {
    try {
        http_get(request);
    } catch (const HttpError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "request did not fail: " << request.url;
    return HttpError::Kind::Transport;
}

TEST(HttpClient, GetSendsHeadersAndReturnsBodyAndCharset) {
    LoopbackServer server;
    server.set_reply("/data", {200, "{\"a\":1}", "application/json; Charset=\"UTF-8\"", {}, {}});
    HttpRequest r = request_for(server, "/data?x=1&y=z");
    r.headers = {{"User-Agent", "Tarvelo-Test/1"}, {"Accept", "application/json"}};

    const HttpResponse response = http_get(r);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{\"a\":1}");
    EXPECT_EQ(response.body_bytes, 7u);
    EXPECT_EQ(response.charset, "utf-8");
    EXPECT_EQ(response.content_type, "application/json; Charset=\"UTF-8\"");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/data");
    EXPECT_EQ(requests[0].query, "x=1&y=z");
    EXPECT_EQ(requests[0].header("user-agent"), "Tarvelo-Test/1");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

TEST(HttpClient, ErrorStatusFailsWithTheCode) {
    LoopbackServer server;
    server.set_reply("/gone", {503, "busy", "text/plain", {}, {}});
    try {
        http_get(request_for(server, "/gone"));
        FAIL() << "no error";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Status);
        EXPECT_EQ(e.status(), 503);
        EXPECT_EQ(e.reason(), "HTTP-Status 503");
    }
    EXPECT_EQ(failure_kind(request_for(server, "/missing")), HttpError::Kind::Status);
}

TEST(HttpClient, FollowsRedirectsWithinTheAllowedAddresses) {
    LoopbackServer server;
    server.set_reply("/old", {302, "", "text/plain", {{"Location", "/new"}}, {}});
    server.set_reply("/new", {200, "moved here", "text/plain", {}, {}});
    const HttpResponse response = http_get(request_for(server, "/old"));
    EXPECT_EQ(response.body, "moved here");
    EXPECT_EQ(response.effective_url, server.base_url() + "/new");

    // A redirect must not lead from the own machine to plain http elsewhere.
    server.set_reply("/away", {301, "", "text/plain", {{"Location", "http://example.com/x"}}, {}});
    EXPECT_EQ(failure_kind(request_for(server, "/away")), HttpError::Kind::UnsafeUrl);

    server.set_reply("/loop", {302, "", "text/plain", {{"Location", "/loop"}}, {}});
    HttpRequest looping = request_for(server, "/loop");
    looping.max_redirects = 3;
    EXPECT_EQ(failure_kind(looping), HttpError::Kind::Transport);
}

TEST(HttpClient, RefusesPlainHttpToOtherHostsWithoutConnecting) {
    HttpRequest r;
    r.url = "http://example.com/q/hashrate";
    EXPECT_EQ(failure_kind(r), HttpError::Kind::UnsafeUrl);
    r.url = "ftp://127.0.0.1/file";
    EXPECT_EQ(failure_kind(r), HttpError::Kind::UnsafeUrl);
}

TEST(HttpClient, ByteCapAllowsExactlyTheLimit) {
    LoopbackServer server;
    server.set_reply("/ten", {200, std::string(10, 'x'), "text/plain", {}, {}});
    HttpRequest r = request_for(server, "/ten");
    r.max_body_bytes = 10;
    EXPECT_EQ(http_get(r).body.size(), 10u);
    r.max_body_bytes = 9;
    EXPECT_EQ(failure_kind(r), HttpError::Kind::BodyTooLarge);
}

TEST(HttpClient, ReadTimeoutEndsAStalledRequestWithCurlsReason) {
    LoopbackServer server;
    server.set_reply("/slow", {200, "late", "text/plain", {}, std::chrono::milliseconds(4000)});
    HttpRequest r = request_for(server, "/slow");
    r.read_timeout_seconds = 1;
    try {
        http_get(r);
        FAIL() << "no error";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Timeout);
        EXPECT_FALSE(e.reason().empty());
        EXPECT_NE(std::string(e.what()).find(e.reason()), std::string::npos);
    }
}

TEST(HttpClient, RefusedConnectionIsATransportFailure) {
    int port = 0;
    {
        LoopbackServer gone;
        port = gone.port();
    }
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    r.connect_timeout_seconds = 2;
    EXPECT_EQ(failure_kind(r), HttpError::Kind::Transport);
}

TEST(HttpClient, StreamHandsOverAllBlocksAndReportsProgress) {
    LoopbackServer server;
    std::string big;
    for (int i = 0; big.size() < 3'000'000; ++i) big += std::to_string(i) + ",";
    server.set_reply("/archive.zip", {200, big, "application/zip", {}, {}});

    std::string collected;
    std::size_t blocks = 0;
    std::uint64_t last_received = 0;
    std::optional<std::uint64_t> last_total;
    const HttpResponse response = http_get_stream(
        request_for(server, "/archive.zip"),
        [&](std::string_view block) {
            collected.append(block);
            ++blocks;
        },
        [&](std::uint64_t received, std::optional<std::uint64_t> total) {
            EXPECT_GE(received, last_received);
            last_received = received;
            last_total = total;
        });
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(response.body_bytes, big.size());
    EXPECT_EQ(collected, big);
    EXPECT_GT(blocks, 1u);
    EXPECT_EQ(last_received, big.size());
    EXPECT_EQ(last_total, big.size());
}

TEST(HttpClient, StreamPassesTheSinksExceptionOnUnchanged) {
    LoopbackServer server;
    server.set_reply("/file", {200, std::string(100000, 'z'), "application/zip", {}, {}});
    EXPECT_THROW(http_get_stream(request_for(server, "/file"),
                                 [](std::string_view) { throw std::logic_error("disk full"); }),
                 std::logic_error);
}

TEST(HttpClientUrls, LoopbackAndSchemeRules) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.kraken.com/0/public/Ticker?pair=XBTEUR", true},
        {"http://127.0.0.1:8080/kraken", true},
        {"http://127.5.6.7/", true},
        {"http://localhost:1/", true},
        {"http://[::1]:9/", true},
        {"http://api.kraken.com/", false},
        {"http://128.0.0.1/", false},
        {"http://127.0.0.1.example.com/", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_allowed_url(c.url), c.allowed);
    }
}

TEST(HttpClientUrls, CharsetOfContentType) {
    const std::pair<const char*, const char*> cases[] = {
        {"text/html; charset=ISO-8859-1", "iso-8859-1"},
        {"text/html;charset=\"windows-1252\"", "windows-1252"},
        {"text/html; foo=bar; CHARSET = utf-8 ", "utf-8"},
        {"text/html", ""},
        {"", ""},
    };
    for (const auto& [header, charset] : cases) {
        SCOPED_TRACE(header);
        EXPECT_EQ(content_type_charset(header), charset);
    }
}

TEST(HttpClientUrls, ResolveAndHost) {
    EXPECT_EQ(resolve_url("https://whattomine.com/gpus?cost=0.1", "/gpus/45-nvidia-rtx-3070"),
              "https://whattomine.com/gpus/45-nvidia-rtx-3070");
    EXPECT_EQ(resolve_url("http://127.0.0.1:8080/wtm/gpus", "https://other.example/x"),
              "https://other.example/x");
    EXPECT_EQ(url_host_and_port("https://xmrchain.net/api"), "xmrchain.net");
    EXPECT_EQ(url_host_and_port("http://127.0.0.1:8080/x"), "127.0.0.1:8080");
}

}  // namespace
}  // namespace tarvelo
