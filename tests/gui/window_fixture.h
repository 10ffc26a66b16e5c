#pragma once

// What every window test stands on: a temporary home the environment points into, every
// service at one loopback server, so no test ever reaches the internet, and every dialog
// answered by script.

#include "common/app_paths.h"
#include "gui/app/mining_cost_app.h"
#include "gui/app/run_gui.h"
#include "gui/pages/benchmark_page.h"
#include "gui/pages/comparison_page.h"
#include "gui/pages/gpu_page.h"
#include "gui/pages/miner_host.h"
#include "gui/pages/mining_page.h"
#include "net/app_context.h"
#include "net/service_addresses.h"
#include "scripted_seams.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "window_controls.h"
#include "windows_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tarvelo::test {

class IsolatedHome {
  protected:
    IsolatedHome()
        : local_("LOCALAPPDATA", (home_.path() / "local").c_str()),
          home_env_("HOME", home_.path().c_str()),
          config_("XDG_CONFIG_HOME", (home_.path() / "config").c_str()),
          data_("XDG_DATA_HOME", (home_.path() / "data").c_str()),
          services_("TARVELO_SERVICES", nullptr) {}

    std::filesystem::path data_folder() const {
        return home_.path() / "local" / "KelbrandSoftware" / "Tarvelo";
    }

    void write_settings(const std::string& json) const {
        std::filesystem::create_directories(data_folder());
        home_.write("local/KelbrandSoftware/Tarvelo/settings.json", json);
    }

    TempFolder home_;

  private:
    ScopedEnv local_, home_env_, config_, data_, services_;
};

// Every service at `server` under a path of its own; `overrides` (key → full address) win.
inline ServiceAddresses loopback_services(
    const LoopbackServer& server, const std::map<std::string, std::string>& overrides = {}) {
    const std::string base = server.base_url();
    std::map<std::string, std::string> services;
    for (const auto key : SERVICE_KEYS) services[std::string(key)] = base + "/" + std::string(key);
    services["two_miners"] = base + "/two_miners/{coin}";
    services["xmr_explorer"] = base + "/xmr/";
    services["kraken"] = base + "/kraken";
    services["btc_stats"] = base + "/btc";
    for (const auto& [key, address] : overrides) services[key] = address;
    return ServiceAddresses(services);
}

// Monero's recorded replies: the explorer's network info and Kraken's XMR ticker; Kraken knows
// no other pair.
inline void serve_recorded_monero(LoopbackServer& server) {
    CannedReply network;
    network.body = read_text(fixture_path("xmr_explorer_networkinfo_readme_2017.json"));
    network.content_type = "application/json";
    server.set_reply("/xmr/api/networkinfo", network);
    server.set_handler("/kraken/0/public/Ticker", [](const RecordedRequest& r) {
        const auto pair = r.params.find("pair");
        CannedReply ticker;
        ticker.content_type = "application/json";
        ticker.body = pair != r.params.end() && pair->second == "XMREUR"
                          ? read_text(fixture_path("kraken_ticker_xmreur_xmrusd_2017.json"))
                          : R"({"error":["EQuery:Unknown asset pair"]})";
        return ticker;
    });
}

// The real window on an isolated home: Monero's services answer with recorded replies, every
// other service path is the loopback server's 404 unless the test serves it. A fixture of a page
// adds the addresses it needs to `service_overrides_` before it opens the window.
class WindowFixture : public ::testing::Test, protected IsolatedHome {
  protected:
    WindowFixture() {
        gui_app();
        serve_recorded_monero(server_);
        gui::load_window_coin_profiles();
    }

    AppContext context() const {
        AppContext context;
        context.data_folder = data_folder();
        context.services = loopback_services(server_, service_overrides_);
        // The machine's own power sources stay out of every test: none, unless a test lends a
        // fake tree and a fake nvidia-smi.
        context.sysfs_root = sysfs_root_.empty() ? home_.path() / "no-sys" : sysfs_root_;
        context.nvidia_smi = nvidia_smi_.empty() ? home_.path() / "no-nvidia-smi" : nvidia_smi_;
        return context;
    }

    std::unique_ptr<gui::MiningCostApp> open_window(
        std::function<SystemInfo()> probe,
        std::filesystem::path resources = resource_root()) const {
        gui::LibraryCalls calls = gui::LibraryCalls::standard(context());
        calls.probe_system = [probe = std::move(probe)](std::stop_token) { return probe(); };
        auto app = std::make_unique<gui::MiningCostApp>(
            "0f8fad5b-d9cb-469f-a165-70867728950e", context(), seams_, calls, std::move(resources));
        // Tests reach every page at once; the window itself builds them after its first frame.
        app->build_all_pages();
        return app;
    }

    // Runs the event loop until `done` holds; fails the test after `limit_ms`.
    static void wait_for(const std::function<bool()>& done, int limit_ms = 10000) {
        ASSERT_TRUE(QTest::qWaitFor(done, limit_ms));
    }

    LoopbackServer server_;
    std::map<std::string, std::string> service_overrides_;
    std::filesystem::path sysfs_root_;
    std::filesystem::path nvidia_smi_;
    std::shared_ptr<ScriptedSeams> seams_ = std::make_shared<ScriptedSeams>();
};

}  // namespace tarvelo::test
