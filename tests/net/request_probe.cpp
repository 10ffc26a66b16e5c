// Runs one GET with the product's client and prints its outcome on one line, for tests that
// need the request in a process of its own (one with a preloaded resolver).
//   request_probe URL [STOP_AFTER_MS] [TOTAL_TIMEOUT_SECONDS] [CONNECT_TIMEOUT_SECONDS]
// Prints "ok <body>", "cancelled" or "error <kind> <reason>".
#include "common/errors.h"
#include "net/http_client.h"

#include <chrono>
#include <cstdio>
#include <stop_token>
#include <string>
#include <thread>

namespace {

const char* kind_name(tarvelo::HttpError::Kind kind) {
    using Kind = tarvelo::HttpError::Kind;
    switch (kind) {
        case Kind::Transport:
            return "transport";
        case Kind::Timeout:
            return "timeout";
        case Kind::Status:
            return "status";
        case Kind::BodyTooLarge:
            return "too-large";
        case Kind::UnsafeUrl:
            return "unsafe";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    tarvelo::HttpRequest request;
    request.url = argv[1];
    const int stop_after_ms = argc > 2 ? std::stoi(argv[2]) : 0;
    request.total_timeout_seconds = argc > 3 ? std::stod(argv[3]) : 0.0;
    if (argc > 4) request.connect_timeout_seconds = std::stod(argv[4]);
    std::stop_source stop;
    request.stop = stop.get_token();
    std::jthread stopper;
    if (stop_after_ms > 0)
        stopper = std::jthread([&stop, stop_after_ms](std::stop_token cancelled) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(stop_after_ms);
            while (!cancelled.stop_requested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!cancelled.stop_requested()) stop.request_stop();
        });
    try {
        const auto response = tarvelo::http_get(request);
        std::printf("ok %s\n", response.body.c_str());
    } catch (const tarvelo::CancelledError&) {
        std::printf("cancelled\n");
    } catch (const tarvelo::HttpError& e) {
        std::printf("error %s %s\n", kind_name(e.kind()), e.reason().c_str());
    }
    return 0;
}
