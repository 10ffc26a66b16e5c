#pragma once

// A real window on a temporary data folder for the benchmark and mining pages: services at a
// loopback server with recorded replies, every box answered by script, fake miners as shell
// scripts carrying the real executables' names.
#include "gui/app/mining_cost_app.h"
#include "gui/app/run_gui.h"
#include "net/app_context.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "windows_test_support.h"

#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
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

// Answers every box of the window from scripts; an unscripted question is answered "no".
class ScriptedSeams : public Seams {
  public:
    struct Box {
        QString title;
        QString message;
    };
    std::vector<Box> errors;
    std::vector<Box> questions;
    std::deque<bool> answers;
    std::deque<QString> file_names;

    void show_error(QWidget*, const QString& title, const QString& message) override {
        errors.push_back({title, message});
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& question) override {
        questions.push_back({title, question});
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString open_file_name(QWidget*, const QString&, const QString&) override {
        if (file_names.empty()) return {};
        QString name = file_names.front();
        file_names.pop_front();
        return name;
    }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    void open_url(const QString& url) override { opened.push_back(url); }
    std::vector<QString> opened;
};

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

class MinerPageTest : public ::testing::Test {
  protected:
    MinerPageTest()
        : local_("LOCALAPPDATA", (home_.path() / "local").c_str()),
          home_env_("HOME", home_.path().c_str()),
          config_("XDG_CONFIG_HOME", (home_.path() / "config").c_str()),
          data_("XDG_DATA_HOME", (home_.path() / "data").c_str()),
          services_("TARVELO_SERVICES", nullptr) {
        test::gui_app();
        server_.set_reply("/xmr/api/networkinfo",
                          reply(200, test::read_text(test::fixture_path(
                                         "xmr_explorer_networkinfo_readme_2017.json"))));
        server_.set_handler("/kraken/0/public/Ticker", [](const test::RecordedRequest&) {
            return reply(
                200, test::read_text(test::fixture_path("kraken_ticker_xmreur_xmrusd_2017.json")));
        });
        load_window_coin_profiles();
    }

    fs::path data_folder() const { return home_.path() / "local" / "KelbrandSoftware" / "Tarvelo"; }

    AppContext context() const {
        AppContext context;
        context.data_folder = data_folder();
        context.services = ServiceAddresses({{"xmr_explorer", server_.base_url() + "/xmr/"},
                                             {"kraken", server_.base_url() + "/kraken"},
                                             {"btc_stats", server_.base_url() + "/btc"},
                                             {"github_api", server_.base_url() + "/gh"}});
        return context;
    }

    void write_settings(const std::string& json) const {
        fs::create_directories(data_folder());
        home_.write("local/KelbrandSoftware/Tarvelo/settings.json", json);
    }

    // Opens the window and waits for its first system probe and live-data round.
    std::unique_ptr<MiningCostApp> open(int logical_cores = 8) {
        LibraryCalls calls = LibraryCalls::standard(context());
        calls.probe_system = [logical_cores] { return probe_with(logical_cores); };
        auto app = std::make_unique<MiningCostApp>("0f8fad5b-d9cb-469f-a165-70867728950e",
                                                   context(), seams_, calls);
        wait_for([&] { return app->system_info.has_value(); });
        return app;
    }

    // A shell script with the real program's file name in a folder of its own.
    std::string fake_miner(const std::string& name, const std::string& body) const {
        const fs::path path = home_.write("miners-by-hand/" + name, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    static void wait_for(const std::function<bool()>& done) {
        ASSERT_TRUE(QTest::qWaitFor(done, 10000));
    }

    int requests_to(const std::string& path) const {
        int n = 0;
        for (const auto& r : server_.requests())
            if (r.path == path) ++n;
        return n;
    }

    test::TempFolder home_;
    test::ScopedEnv local_, home_env_, config_, data_, services_;
    test::LoopbackServer server_;
    std::shared_ptr<ScriptedSeams> seams_ = std::make_shared<ScriptedSeams>();
};

}  // namespace tarvelo::gui::test_pages
