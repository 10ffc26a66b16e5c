#include "fuzz_support.h"

#include <httplib.h>

#include <unistd.h>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace tarvelo::fuzz {

namespace {

struct Scratch {
    fs::path folder;
    Scratch() {
        folder = fs::temp_directory_path() / ("tarvelo-fuzz-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(std::random_device{}()));
        fs::create_directories(folder);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

}  // namespace

const fs::path& scratch_folder() {
    static Scratch scratch;
    return scratch.folder;
}

fs::path write_scratch_file(std::string_view name, std::string_view bytes) {
    const fs::path path = scratch_folder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::string> split_parts(std::string_view input) {
    static constexpr std::string_view separator = "\n--next--\n";
    std::vector<std::string> parts;
    for (;;) {
        const auto pos = input.find(separator);
        parts.emplace_back(input.substr(0, pos));
        if (pos == std::string_view::npos) break;
        input.remove_prefix(pos + separator.size());
    }
    return parts;
}

struct ReplyServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::deque<std::string> bodies;
    std::string content_type;
};

ReplyServer::ReplyServer() : impl_(std::make_unique<Impl>()) {
    impl_->server.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(impl_->mutex);
        if (impl_->bodies.empty()) {
            res.status = 404;
            return;
        }
        res.status = 200;
        res.set_content(impl_->bodies.front(), impl_->content_type);
        impl_->bodies.pop_front();
    });
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) std::abort();
    // The socket already listens, so requests made before the loop starts wait in the queue.
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

ReplyServer::~ReplyServer() {
    impl_->server.stop();
    impl_->thread.join();
}

void ReplyServer::queue(std::vector<std::string> bodies, std::string content_type) {
    std::lock_guard lock(impl_->mutex);
    impl_->bodies.assign(std::make_move_iterator(bodies.begin()),
                         std::make_move_iterator(bodies.end()));
    impl_->content_type = std::move(content_type);
}

std::string ReplyServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

}  // namespace tarvelo::fuzz
