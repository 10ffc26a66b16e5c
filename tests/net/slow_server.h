#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tarvelo::test {

// A loopback HTTP server for the time rules of the client, on 127.0.0.1 with a free port:
//   /trickle… a chunked body of one byte every `step`, for at most `length` in all;
//   /silence… headers and two bytes at once, then nothing for `length`, then the rest;
//   /redirect-trickle a 302 to /trickle whose own body trickles as /trickle does;
//   /redirect-now a 302 to /trickle at once.
// Every reply ends after `length` at the latest, so a client without time rules is served in
// full instead of hanging the test.
class SlowServer {
  public:
    SlowServer(std::chrono::milliseconds step, std::chrono::milliseconds length);
    ~SlowServer();
    SlowServer(const SlowServer&) = delete;
    SlowServer& operator=(const SlowServer&) = delete;

    std::string base_url() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvelo::test
