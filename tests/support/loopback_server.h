#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvelo::test {

struct CannedReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Location", "/next"}
    // Wait before answering; cut short when the server stops.
    std::chrono::milliseconds delay{0};
};

struct RecordedRequest {
    std::string path;                                 // without the query
    std::string query;                                // raw text after "?", empty when none
    std::multimap<std::string, std::string> headers;  // names as received
    std::multimap<std::string, std::string> params;   // decoded query parameters
    std::string body;                                 // as received, empty for a bare GET

    // The first header value with this name (case-insensitive); empty when missing.
    std::string header(const std::string& name) const;
};

// An HTTP server on 127.0.0.1 with a free port, serving canned replies per path (404 otherwise)
// on its own thread and recording every request it receives.
class LoopbackServer {
  public:
    using Handler = std::function<CannedReply(const RecordedRequest&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // `path` is matched exactly, without the query.
    void set_reply(const std::string& path, CannedReply reply);
    void set_handler(const std::string& path, Handler handler);

    int port() const;
    // "http://127.0.0.1:<port>", no trailing slash.
    std::string base_url() const;

    std::vector<RecordedRequest> requests() const;
    void clear_requests();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvelo::test
