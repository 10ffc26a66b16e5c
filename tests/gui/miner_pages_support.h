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

// The window's button with this caption, as a person finds it.
inline QPushButton& button_captioned(QWidget& root, const QString& caption) {
    QPushButton* found = nullptr;
    for (QPushButton* b : root.findChildren<QPushButton*>())
        if (b->text() == caption) found = b;
    EXPECT_NE(found, nullptr) << caption.toStdString();
    if (found == nullptr) throw std::runtime_error("Schaltfläche fehlt");
    return *found;
}

// Clicks the tab of the page that holds `widget`, so the person can reach it.
inline void bring_to_front(QWidget& widget) {
    auto* tabs = widget.window()->findChild<QTabWidget*>(QStringLiteral("pages"));
    if (tabs == nullptr) return;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(&widget) && tabs->currentIndex() != i) {
            QTabBar* bar = tabs->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            EXPECT_EQ(tabs->currentIndex(), i);
        }
}

// Clicks the button with this caption with the mouse.
inline void click(QWidget& root, const char* caption) {
    QPushButton& button = button_captioned(root, QString::fromUtf8(caption));
    bring_to_front(button);
    QTest::mouseClick(&button, Qt::LeftButton);
}

// The window's control of this type with this object name.
template <class Widget>
inline Widget& control(QWidget& root, const char* name) {
    auto* w = root.findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    if (w == nullptr) throw std::runtime_error("Bedienelement fehlt");
    return *w;
}

// The text a labelled control of the window shows, found by its object name.
template <class Widget>
inline QString shown_text(QWidget& root, const char* name) {
    auto& w = control<Widget>(root, name);
    if constexpr (std::is_same_v<Widget, QComboBox>)
        return w.currentText();
    else if constexpr (std::is_same_v<Widget, QPlainTextEdit>)
        return w.toPlainText();
    else
        return w.text();
}

// The entry beside the caption `caption` in one of the window's forms.
inline QLineEdit& entry_labelled(QWidget& root, const char* caption) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() != QString::fromUtf8(caption)) continue;
        for (QGridLayout* grid : root.findChildren<QGridLayout*>()) {
            const int index = grid->indexOf(label);
            if (index < 0) continue;
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(index, &row, &column, &rows, &columns);
            QLayoutItem* beside = grid->itemAtPosition(row, column + columns);
            if (auto* entry = beside ? qobject_cast<QLineEdit*>(beside->widget()) : nullptr)
                return *entry;
        }
    }
    ADD_FAILURE() << "no entry beside " << caption;
    throw std::runtime_error("Eingabefeld fehlt");
}

// What the status bar says.
inline QString status_bar(QWidget& root) { return shown_text<QLabel>(root, "status_bar"); }

// Ticks or clears the consent box with a click on its box, as a person does.
inline void set_consent(QWidget& root, bool ticked) {
    auto& box = control<QCheckBox>(root, "consent_box");
    if (box.isChecked() == ticked) return;
    bring_to_front(box);
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator =
        box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    QTest::mouseClick(&box, Qt::LeftButton, {}, indicator.center());
    EXPECT_EQ(box.isChecked(), ticked);
}

// Replaces what the entry holds by typing `text` into it.
inline void type_into(QLineEdit& entry, const QString& text) {
    bring_to_front(entry);
    entry.selectAll();
    QTest::keyClick(&entry, Qt::Key_Backspace);
    QTest::keyClicks(&entry, text);
    EXPECT_EQ(entry.text(), text);
}
inline void type_into(QWidget& root, const char* entry, const QString& text) {
    type_into(control<QLineEdit>(root, entry), text);
}
inline void type_into(QWidget& root, const char* entry, const std::string& text) {
    type_into(root, entry, QString::fromStdString(text));
}
inline void type_into(QWidget& root, const char* entry, const char* text) {
    type_into(root, entry, QString::fromUtf8(text));
}

// Replaces the text of an editable box by typing.
inline void type_into_box(QWidget& root, const char* box, const char* text) {
    type_into(*control<QComboBox>(root, box).lineEdit(), QString::fromUtf8(text));
}

// Chooses `text` in a read-only box with the arrow keys, one step at a time as a person does.
inline void choose(QComboBox& box, const char* text) {
    const int target = box.findText(QString::fromUtf8(text));
    ASSERT_GE(target, 0) << text;
    bring_to_front(box);
    while (box.currentIndex() != target) {
        const int before = box.currentIndex();
        QTest::keyClick(&box, before < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_NE(box.currentIndex(), before) << "the box did not move";
    }
}

// Chooses a menu entry, as a click on it does.
inline void choose_menu(QMainWindow& window, const char* menu, const char* entry) {
    QAction* found = nullptr;
    for (QAction* top : window.menuBar()->actions())
        if (top->text() == QString::fromUtf8(menu) && top->menu() != nullptr)
            for (QAction* action : top->menu()->actions())
                if (action->text() == QString::fromUtf8(entry)) found = action;
    ASSERT_NE(found, nullptr) << entry;
    found->trigger();
}

// Shows the window and clicks the tab with this caption.
inline void show_page(QMainWindow& window, const char* caption) {
    window.show();
    auto& tabs = control<QTabWidget>(window, "pages");
    QTabBar* bar = tabs.tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == QString::fromUtf8(caption))
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    EXPECT_EQ(tabs.tabText(tabs.currentIndex()).toStdString(), caption);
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
