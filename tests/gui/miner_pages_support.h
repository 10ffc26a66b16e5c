#pragma once

// A real window on a temporary data folder for the benchmark and mining pages: services at a
// loopback server with recorded replies, every box answered by script, fake miners as shell
// scripts carrying the real executables' names.
#include "gui/app/mining_cost_app.h"
#include "gui/app/run_gui.h"
#include "miners/miner_adapters.h"
#include "miners/miner_provisioning.h"
#include "miners/release_archive.h"
#include "net/app_context.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "window_fixture.h"
#include "windows_test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvelo::gui::test_pages {

namespace fs = std::filesystem;

inline test::CannedReply reply(int status, std::string body,
                               std::string type = "application/json") {
    test::CannedReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(type);
    return r;
}

using test::ScriptedSeams;
using namespace ::tarvelo::test;  // the window controls a person uses

// A GitHub on loopback: release replies under /api, downloads under /web. A download can be held
// after its first bytes until `release_held()` or the server's end, so a test sees a partial
// download for as long as it needs.
class FakeGitHub {
  public:
    struct Reply {
        int status = 200;
        std::string body;
        std::optional<std::size_t> hold_after;  // send this many bytes, then wait
        std::chrono::milliseconds delay{0};     // before answering
    };

    FakeGitHub() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Reply reply;
            {
                std::lock_guard lock(mutex_);
                ++hits_[request.path];
                const auto it = replies_.find(request.path);
                if (it == replies_.end()) {
                    response.status = 404;
                    response.set_content(R"({"message": "Not Found"})", "application/json");
                    return;
                }
                reply = it->second;
            }
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
            }
            response.status = reply.status;
            if (!reply.hold_after) {
                response.set_content(reply.body, "application/octet-stream");
                return;
            }
            response.set_content_provider(
                reply.body.size(), "application/octet-stream",
                [this, reply](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (offset >= *reply.hold_after) {
                        std::unique_lock lock(mutex_);
                        changed_.wait(lock, [this] { return stopping_ || released_; });
                        if (stopping_) return false;
                    }
                    std::size_t n = std::min<std::size_t>(length, 4096);
                    if (offset < *reply.hold_after) n = std::min(n, *reply.hold_after - offset);
                    return sink.write(reply.body.data() + offset, n);
                });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeGitHub() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        server_.stop();
        thread_.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void serve(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    void release_held() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }
    int hits_total() {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [path, count] : hits_) n += count;
        return n;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool released_ = false;
    std::map<std::string, Reply> replies_;
    std::map<std::string, int> hits_;
};

// A release archive shaped like the adapter's real one: its name made from the adapter's asset
// pattern, the program named as the adapter prefers, in a versioned folder.
struct ReleaseArchive {
    std::string asset_name;
    std::string executable_name;
    std::string bytes;
};

// The asset pattern with each repeated character class replaced by the version, written with
// the separator the class allows.
inline std::string asset_name_for(const MinerAdapter& adapter, const std::string& version) {
    const std::string& pattern = adapter.asset_pattern;
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '^' || c == '$') continue;
        if (c == '\\' && i + 1 < pattern.size()) {
            name += pattern[++i];
        } else if (c == '[') {
            const std::size_t end = pattern.find(']', i);
            const std::string chars = pattern.substr(i + 1, end - i - 1);
            std::string v = version;
            if (chars.find('.') == std::string::npos)
                std::replace(v.begin(), v.end(), '.',
                             chars.find('_') != std::string::npos ? '_' : '0');
            name += v;
            i = end;
            if (i + 1 < pattern.size() && pattern[i + 1] == '+') ++i;
        } else {
            name += c;
        }
    }
    EXPECT_TRUE(matches_pattern(pattern, name)) << name;
    return name;
}

// Bytes no compressor shrinks, so every archive is a few KiB and a held download stays partial.
inline std::string noise(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

inline ReleaseArchive release_archive_for(const MinerAdapter& adapter, const std::string& version,
                                          const std::string& script) {
    ReleaseArchive archive;
    archive.asset_name = asset_name_for(adapter, version);
    archive.executable_name = adapter.preferred_executables.front();
    const std::string folder = adapter.key + "-" + version + "/";
    archive.bytes = test::build_release_archive(
        archive.asset_name,
        {test::ArchiveEntry::folder(folder),
         test::ArchiveEntry::program(folder + archive.executable_name, "#!/bin/sh\n" + script),
         {folder + "LIESMICH.txt", "Testpaket"},
         {folder + "daten.bin", noise(4096)}});
    return archive;
}

// The file name of the miner's program on this platform, as the fake miners are named.
inline std::string program_name(std::string_view adapter_key) {
    return get_adapter(adapter_key).preferred_executables.front();
}

inline SystemInfo probe_with(int logical_cores) {
    SystemInfo info;
    info.computer_name = "PRUEFSTAND";
    info.operating_system = "Debian GNU/Linux 12";
    info.cpu_name = "Testprozessor";
    info.physical_cores = std::max(1, logical_cores / 2);
    info.logical_cores = logical_cores;
    info.memory_bytes = 17179869184ULL;
    info.suggested_power_watts = 120;
    info.estimate_note = "Schätzung.";
    return info;
}

class MinerPageTest : public test::WindowFixture {
  protected:
    MinerPageTest() {
        service_overrides_["github_api"] = github_.base() + "/api";
        service_overrides_["github_web"] = github_.base() + "/web";
    }

    // Opens the window and waits for its first system probe.
    std::unique_ptr<MiningCostApp> open(int logical_cores = 8) {
        auto app = open_window([logical_cores] { return probe_with(logical_cores); });
        app->root().show();
        wait_for([&] { return app->selection.system().has_value(); });
        return app;
    }

    // A shell script with the real program's file name in a folder of its own.
    std::string fake_miner(const std::string& name, const std::string& body) const {
        const fs::path path = home_.write("miners-by-hand/" + name, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    // Publishes a release of the adapter with the archive made by `release_archive_for`; the
    // download is held after `hold_after` bytes when given. Returns the archive.
    ReleaseArchive publish_release(const std::string& adapter_key, const std::string& version,
                                   const std::string& script,
                                   std::optional<std::size_t> hold_after = std::nullopt,
                                   std::chrono::milliseconds reply_delay = {}) {
        const MinerAdapter& adapter = get_adapter(adapter_key);
        ReleaseArchive archive = release_archive_for(adapter, version, script);
        const std::string download =
            "/" + adapter.github_repo + "/releases/download/v" + version + "/" + archive.asset_name;
        const std::string reply =
            "{\"tag_name\": \"v" + version + "\", \"assets\": [{\"name\": \"" + archive.asset_name +
            "\", \"size\": " + std::to_string(archive.bytes.size()) +
            ", \"browser_download_url\": \"" + github_.base() + "/web" + download + "\"}]}";
        github_.serve("/api/repos/" + adapter.github_repo + "/releases/latest",
                      {200, reply, std::nullopt, reply_delay});
        github_.serve("/web" + download, {200, archive.bytes, hold_after});
        return archive;
    }

    int requests_to(const std::string& path) const {
        int n = 0;
        for (const auto& r : server_.requests())
            if (r.path == path) ++n;
        return n;
    }

    FakeGitHub github_;
};

}  // namespace tarvelo::gui::test_pages
