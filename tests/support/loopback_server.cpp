#include "support/loopback_server.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarvelo::test {

std::string RecordedRequest::header(const std::string& name) const {
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name)) return value;
    return {};
}

struct LoopbackServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopping_cv;
    bool stopping = false;
    std::map<std::string, Handler> handlers;
    std::vector<RecordedRequest> requests;

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.path = req.path;
        const auto q = req.target.find('?');
        if (q != std::string::npos) rec.query = req.target.substr(q + 1);
        rec.headers.insert(req.headers.begin(), req.headers.end());
        rec.params.insert(req.params.begin(), req.params.end());
        rec.body = req.body;

        Handler handler;
        {
            std::lock_guard lock(mutex);
            requests.push_back(rec);
            const auto it = handlers.find(rec.path);
            if (it != handlers.end()) handler = it->second;
        }
        if (!handler) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        const CannedReply reply = handler(rec);
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex);
            stopping_cv.wait_for(lock, reply.delay, [this] { return stopping; });
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        res.set_content(reply.body, reply.content_type);
    }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    const auto route = [impl](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res);
    };
    impl->server.Get(".*", route);
    impl->server.Post(".*", route);
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) throw std::runtime_error("loopback server: no free port");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopping_cv.notify_all();
    // stop() before the listen loop has started would be lost.
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->server.stop();
    impl_->thread.join();
}

void LoopbackServer::set_reply(const std::string& path, CannedReply reply) {
    set_handler(path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void LoopbackServer::set_handler(const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[path] = std::move(handler);
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

void LoopbackServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace tarvelo::test
