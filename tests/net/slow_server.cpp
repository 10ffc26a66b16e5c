#include "net/slow_server.h"

#include <httplib.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tarvelo::test {

struct SlowServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::chrono::milliseconds step;
    std::chrono::milliseconds length;

    // Waits up to `pause`; false when the server is shutting down.
    bool wait(std::chrono::milliseconds pause) const {
        const auto until = std::chrono::steady_clock::now() + pause;
        while (std::chrono::steady_clock::now() < until) {
            if (stopping) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !stopping;
    }
};

SlowServer::SlowServer(std::chrono::milliseconds step, std::chrono::milliseconds length)
    : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl->step = step;
    impl->length = length;
    impl->server.Get("/trickle.*", [impl](const httplib::Request&, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        res.set_chunked_content_provider(
            "text/plain", [impl, started](std::size_t, httplib::DataSink& sink) {
                if (std::chrono::steady_clock::now() - started >= impl->length ||
                    !impl->wait(impl->step)) {
                    sink.done();
                    return true;
                }
                return sink.write("x", 1);
            });
    });
    impl->server.Get("/redirect-trickle", [impl](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/trickle");
        const auto started = std::chrono::steady_clock::now();
        res.set_chunked_content_provider(
            "text/html", [impl, started](std::size_t, httplib::DataSink& sink) {
                if (std::chrono::steady_clock::now() - started >= impl->length ||
                    !impl->wait(impl->step)) {
                    sink.done();
                    return true;
                }
                return sink.write("<", 1);
            });
    });
    impl->server.Get("/redirect-now", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/trickle");
    });
    impl->server.Get("/silence.*", [impl](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(4, "text/plain",
                                 [impl](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) return sink.write("ab", 2);
                                     impl->wait(impl->length);
                                     return sink.write("cd", 2);
                                 });
    });
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) throw std::runtime_error("slow server: no free port");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
}

SlowServer::~SlowServer() {
    impl_->stopping = true;
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->server.stop();
    impl_->thread.join();
}

std::string SlowServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

}  // namespace tarvelo::test
