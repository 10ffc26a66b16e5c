#include "net/http_client.h"

#include "common/errors.h"
#include "net/slow_server.h"
#include "support/loopback_server.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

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

HttpError failure(const HttpRequest& request) {
    try {
        http_get(request);
    } catch (const HttpError& e) {
        return e;
    }
    ADD_FAILURE() << "request did not fail: " << request.url;
    return HttpError(HttpError::Kind::Transport, "(kein Fehler)");
}

HttpError::Kind failure_kind(const HttpRequest& request) { return failure(request).kind(); }

std::string host_of(const std::string& base_url) {
    return base_url.substr(base_url.find("//") + 2);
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
        EXPECT_EQ(e.reason(), host_of(server.base_url()) + " antwortete mit HTTP-Status 503");
        EXPECT_STREQ(
            e.what(),
            ("Die Daten konnten nicht aus dem Netz geladen werden: " + e.reason() + ".").c_str());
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

    // A chain of exactly the limit is followed, one more is refused; the default limit is 10.
    for (int i = 1; i <= 11; ++i)
        server.set_reply(
            "/hop" + std::to_string(i),
            {302, "", "text/plain", {{"Location", "/hop" + std::to_string(i - 1)}}, {}});
    server.set_reply("/hop0", {200, "end", "text/plain", {}, {}});
    EXPECT_EQ(http_get(request_for(server, "/hop10")).body, "end");
    const HttpError too_many = failure(request_for(server, "/hop11"));
    EXPECT_EQ(too_many.kind(), HttpError::Kind::Transport);
    EXPECT_EQ(too_many.reason(),
              host_of(server.base_url()) + " leitete zu oft weiter (mehr als 10-mal)");
    HttpRequest three = request_for(server, "/hop4");
    three.max_redirects = 3;
    EXPECT_EQ(failure_kind(three), HttpError::Kind::Transport);
    three.url = server.base_url() + "/hop3";
    EXPECT_EQ(http_get(three).body, "end");
}

TEST(HttpClient, RedirectBodiesHaveASmallCapOfTheirOwn) {
    LoopbackServer server;
    server.set_reply("/end", {200, "end", "text/plain", {}, {}});
    struct Case {
        std::size_t redirect_bytes;
        bool followed;
    };
    // The request's own cap is far smaller: a redirect's body never counts towards it.
    const Case cases[] = {
        {MAX_REDIRECT_BODY_BYTES, true}, {MAX_REDIRECT_BODY_BYTES + 1, false}, {20'000'000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirect_bytes);
        server.set_reply(
            "/moved",
            {302, std::string(c.redirect_bytes, '<'), "text/html", {{"Location", "/end"}}, {}});
        HttpRequest r = request_for(server, "/moved");
        r.max_body_bytes = 1000;
        if (c.followed) {
            EXPECT_EQ(http_get(r).body, "end");
            continue;
        }
        const HttpError e = failure(r);
        EXPECT_EQ(e.kind(), HttpError::Kind::BodyTooLarge);
        EXPECT_EQ(e.reason(), "die Weiterleitung von " + host_of(server.base_url()) +
                                  " ist größer als 65536 Bytes");
    }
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

TEST(HttpClient, TimeRulesEndEveryKindOfSlowServerAndNameTheirTime) {
    // One byte every 100 ms for at most 1.5 s; or two bytes and then 1.5 s of silence.
    test::SlowServer server(std::chrono::milliseconds(100), std::chrono::milliseconds(1500));
    const std::string host = host_of(server.base_url());
    struct Case {
        const char* path;
        double total;
        double read;
        std::string reason;
        double redirect = 10.0;
    };
    const Case cases[] = {
        // A trickle never stalls, so only the overall deadline ends it.
        {"/trickle", 0.5, 0.5, host + " hat nicht innerhalb von 0,5 Sekunden geantwortet"},
        {"/silence", 0.0, 0.5, host + " hat 0,5 Sekunden lang keine Daten gesendet"},
        {"/silence", 0.5, 0.0, host + " hat nicht innerhalb von 0,5 Sekunden geantwortet"},
        {"/silence", 0.0, 1.0, host + " hat 1 Sekunde lang keine Daten gesendet"},
        // A download has no overall deadline, but a redirect whose body trickles has one.
        {"/redirect-trickle", 0.0, 0.5,
         host + " hat die Weiterleitung nicht innerhalb von 0,5 Sekunden gesendet", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        HttpRequest r;
        r.url = server.base_url() + c.path;
        r.total_timeout_seconds = c.total;
        r.read_timeout_seconds = c.read;
        r.redirect_timeout_seconds = c.redirect;
        const HttpError e = failure(r);
        EXPECT_EQ(e.kind(), HttpError::Kind::Timeout);
        EXPECT_EQ(e.reason(), c.reason);
    }

    // A download keeps only the stall rule: a slow but steady body arrives whole, also after a
    // quick redirect (whose time rule ends with it).
    for (const char* path : {"/trickle", "/redirect-now"}) {
        SCOPED_TRACE(path);
        HttpRequest download;
        download.url = server.base_url() + path;
        download.total_timeout_seconds = 0;
        download.read_timeout_seconds = 0.5;
        download.redirect_timeout_seconds = 0.5;
        std::string body;
        http_get_stream(download, [&](std::string_view block) { body.append(block); });
        EXPECT_GE(body.size(), 5u);
        EXPECT_EQ(body, std::string(body.size(), 'x'));
    }
}

TEST(HttpClient, StopEndsTheTransferAlsoWhileNoByteArrives) {
    LoopbackServer server;
    server.set_reply("/late", {200, "late", "text/plain", {}, std::chrono::milliseconds(3000)});
    test::SlowServer slow(std::chrono::milliseconds(100), std::chrono::milliseconds(3000));
    // Without the stop both would be served in full after 3 s.
    for (const std::string& url : {server.base_url() + "/late", slow.base_url() + "/silence"}) {
        SCOPED_TRACE(url);
        std::stop_source source;
        HttpRequest r;
        r.url = url;
        r.total_timeout_seconds = 0;
        r.read_timeout_seconds = 0;
        r.stop = source.get_token();
        std::jthread stopper([&source] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            source.request_stop();
        });
        EXPECT_THROW(http_get_stream(r, [](std::string_view) {}), CancelledError);
    }

    // A stop asked before the start sends nothing.
    server.clear_requests();
    std::stop_source stopped;
    stopped.request_stop();
    HttpRequest r = request_for(server, "/late");
    r.stop = stopped.get_token();
    EXPECT_THROW(http_get(r), CancelledError);
    EXPECT_TRUE(server.requests().empty());
}

struct TlsIdentity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // A self-signed certificate for `name`, an IP address or a host name.
    explicit TlsIdentity(const std::string& name) {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* subject = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, subject);
        const bool address = name.find_first_not_of("0123456789.") == std::string::npos;
        X509_EXTENSION* alt = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name,
                                                  ((address ? "IP:" : "DNS:") + name).c_str());
        X509_add_ext(cert, alt, -1);
        X509_EXTENSION_free(alt);
        X509_sign(cert, key, EVP_sha256());
    }
    ~TlsIdentity() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    std::string certificate_pem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        return pem;
    }
};

// An https server on 127.0.0.1 with a self-signed certificate for `name`, serving `handler`.
class TlsServer {
  public:
    TlsServer(const std::string& name, httplib::Server::Handler handler)
        : identity_(name), server_(identity_.cert, identity_.key) {
        server_.Get(".*", std::move(handler));
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~TlsServer() {
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    const TlsIdentity& identity() const { return identity_; }

  private:
    TlsIdentity identity_;
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
};

TEST(HttpClient, TransportFailuresAreGermanAndNameTheHost) {
    LoopbackServer plain;
    // No one trusts this server's certificate.
    TlsServer tls("127.0.0.1", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    int closed_port = 0;
    {
        LoopbackServer gone;
        closed_port = gone.port();
    }
    const std::string plain_host = host_of(plain.base_url());
    const std::string closed_host = "127.0.0.1:" + std::to_string(closed_port);
    struct Case {
        std::string url;
        std::string reason_start;
    };
    const Case cases[] = {
        {"https://tarvelo-test.invalid/x",
         "der Servername „tarvelo-test.invalid“ konnte nicht aufgelöst werden"},
        {"http://" + closed_host + "/", "die Verbindung zu " + closed_host + " wurde abgelehnt"},
        // TLS spoken to a plain server.
        {"https://" + plain_host + "/",
         "die sichere Verbindung (TLS) zu " + plain_host + " konnte nicht hergestellt werden ("},
        // Verification stays on: a self-signed certificate is refused.
        {"https://" + tls.host() + "/",
         "das Zertifikat von " + tls.host() + " ist nicht vertrauenswürdig ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest r;
        r.url = c.url;
        r.connect_timeout_seconds = 5;
        const HttpError e = failure(r);
        EXPECT_EQ(e.kind(), HttpError::Kind::Transport);
        EXPECT_EQ(e.reason().rfind(c.reason_start, 0), 0u) << e.reason();
    }
}

struct ProbeRun {
    std::string out;
    std::string err;
};

// Runs the request probe with the test resolver preloaded. The sanitizer's runtime, when this
// build has one, must come first in LD_PRELOAD.
ProbeRun run_probe(const std::vector<std::string>& args,
                   std::map<std::string, std::optional<std::string>> env = {}) {
    std::string preload = TARVELO_TEST_RESOLVER;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::filesystem::path library = line.substr(slash);
        if (library.filename().string().starts_with("libasan.so")) {
            preload = library.string() + ":" + preload;
            break;
        }
    }
    env["LD_PRELOAD"] = preload;
    for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env[proxy] = std::nullopt;
    const test::ProgramOutput output = test::run_program(TARVELO_REQUEST_PROBE, args, env);
    EXPECT_EQ(output.exit_code, 0) << output.err;
    return {output.out, output.err};
}

TEST(HttpClient, StopAndDeadlineDoNotWaitForAHungNameLookup) {
    // The preloaded resolver answers for this name only after 6 seconds.
    const std::string url = "https://slow-lookup.tarvelo.test/api";
    struct Case {
        std::vector<std::string> args;  // address, stop after ms, overall deadline, connect time
        std::string outcome;
    };
    const Case cases[] = {
        {{url, "200", "0"}, "cancelled\n"},
        {{url, "0", "1"},
         "error timeout slow-lookup.tarvelo.test hat nicht innerhalb von 1 Sekunde geantwortet\n"},
        // A download has no overall deadline; the lookup counts towards the connect time.
        {{url, "0", "0", "1"},
         "error timeout slow-lookup.tarvelo.test hat nicht innerhalb von 1 Sekunde eine "
         "Verbindung angenommen\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        const ProbeRun run = run_probe(c.args);
        EXPECT_EQ(run.out, c.outcome);
        // The probe ended while the lookup still hung: the resolver never got to answer.
        EXPECT_EQ(run.err.find("slow lookup answered"), std::string::npos) << run.err;
    }
}

TEST(HttpClient, RedirectFromAPublicServiceIntoThisComputerIsRefused) {
    // Stands for a node's RPC port or a miner's API on this computer.
    LoopbackServer local;
    local.set_reply("/", {200, "rpc", "application/json", {}, {}});
    // The preloaded resolver sends this name to 127.0.0.1; the probe trusts its certificate.
    const std::string name = "service.tarvelo.test";
    TlsServer service(name, [&local](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/to-local") {
            res.set_redirect(local.base_url() + "/");
        } else if (req.path == "/onward") {
            res.set_redirect("/final");
        } else {
            res.set_content("final", "text/plain");
        }
    });
    test::TempFolder folder;
    const auto ca_file = folder.write("ca.pem", service.identity().certificate_pem());
    const std::string start = "https://" + name + ":" + std::to_string(service.port());

    EXPECT_EQ(run_probe({start + "/onward"}, {{"TARVELO_TEST_CA_FILE", ca_file.string()}}).out,
              "ok final\n");
    EXPECT_EQ(run_probe({start + "/to-local"}, {{"TARVELO_TEST_CA_FILE", ca_file.string()}}).out,
              "error unsafe " + name + ":" + std::to_string(service.port()) +
                  " leitete zur Adresse „" + local.base_url() +
                  "/“ im eigenen Rechner oder lokalen Netz weiter, die nur direkt angefragt "
                  "werden darf\n");
    EXPECT_TRUE(local.requests().empty());
}

TEST(HttpClient, LoopbackRequestsBypassAProxyFromTheEnvironment) {
    LoopbackServer target;
    LoopbackServer proxy;
    target.set_reply("/direct", {200, "direct", "text/plain", {}, {}});
    test::ScopedEnv http_proxy("http_proxy", proxy.base_url().c_str());
    test::ScopedEnv all_proxy("all_proxy", proxy.base_url().c_str());
    test::ScopedEnv no_proxy("no_proxy", nullptr);
    test::ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
    EXPECT_EQ(http_get(request_for(target, "/direct")).body, "direct");
    EXPECT_TRUE(proxy.requests().empty());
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

TEST(HttpClientUrls, HostScopeByNameOrLiteralAddress) {
    using enum HostScope;
    const std::pair<const char*, HostScope> cases[] = {
        {"localhost", Loopback},
        {"LocalHost.", Loopback},
        {"rpc.localhost", Loopback},
        {"127.0.0.1", Loopback},
        {"127.255.0.9", Loopback},
        {"0.0.0.0", Loopback},
        {"[::1]", Loopback},
        {"[::]", Loopback},
        {"[::ffff:127.0.0.1]", Loopback},
        {"[::ffff:7f00:1]", Loopback},
        {"[0:0:0:0:0:0:0:1]", Loopback},
        {"10.0.0.1", Private},
        {"172.16.0.1", Private},
        {"172.31.255.255", Private},
        {"192.168.178.1", Private},
        {"169.254.169.254", Private},
        {"100.64.0.1", Private},
        {"[fd12:3456::1]", Private},
        {"[FE80::1]", Private},
        {"[fe80::1%25eth0]", Private},
        {"[::ffff:192.168.0.1]", Private},
        {"172.15.255.255", Public},
        {"172.32.0.1", Public},
        {"100.128.0.1", Public},
        {"192.169.0.1", Public},
        {"128.0.0.1", Public},
        {"1.1.1.1", Public},
        {"[2001:db8::1]", Public},
        {"[::ffff:8.8.8.8]", Public},
        {"[fe7f::1]", Public},
        {"api.kraken.com", Public},
        {"localhost.example.com", Public},
        {"127.0.0.1.example.com", Public},
        // Not addresses: nothing to judge but the name.
        {"[1:2:3:4:5:6:7:8:9]", Public},
        {"[::1::]", Public},
        {"[12345::]", Public},
    };
    for (const auto& [host, scope] : cases) {
        SCOPED_TRACE(host);
        EXPECT_EQ(host_scope(host), scope);
    }
}

TEST(HttpClientUrls, RedirectsLeadNoFurtherInsideThanTheStart) {
    const std::string service = "https://api.example.org/x";
    const std::string lan = "https://192.168.1.20/api";
    const std::string local = "http://127.0.0.1:8080/kraken";
    struct Case {
        const std::string& start;
        const char* target;
        bool allowed;
    };
    const Case cases[] = {
        {service, "https://objects.example.net/asset.zip", true},
        {service, "http://127.0.0.1:8332/", false},  // a node's RPC port
        {service, "https://127.0.0.1:8332/", false},
        {service, "http://localhost:4067/", false},  // a miner's API
        {service, "https://2130706433/", false},     // 127.0.0.1 as one number
        {service, "https://[::1]/", false},
        {service, "https://192.168.1.1/", false},
        {service, "https://[fd00::1]/", false},
        {service, "http://example.net/", false},
        {lan, "https://192.168.1.20/api/", true},
        {lan, "https://api.example.org/", true},
        {lan, "https://127.0.0.1/", false},
        {local, "http://127.0.0.1:8080/next", true},
        {local, "http://localhost:9/", true},
        {local, "https://192.168.1.1/", true},
        {local, "https://api.example.org/", true},
        {local, "http://api.example.org/", false},
        {local, "not a url", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + " -> " + c.target);
        EXPECT_EQ(is_allowed_redirect(c.start, c.target), c.allowed);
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
