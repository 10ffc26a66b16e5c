// The Miner-Vergleich page fetching the six live coins from a loopback server that answers every
// request after 300 ms: time from the click to the filled table against the ideal critical path
// of three workers over the same request chains. Prints figures; asserts nothing.
#include "core/coin_profiles.h"
#include "gui/app/mining_cost_app.h"
#include "gui/app/run_gui.h"
#include "gui/pages/comparison_page.h"
#include "net/app_context.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarvelo::test::CannedReply;

constexpr auto DELAY = 300ms;
constexpr int RUNS = 3;

CannedReply later(std::string body) {
    CannedReply r;
    r.body = std::move(body);
    r.content_type = "application/json";
    r.delay = DELAY;
    return r;
}

// Requests one coin's fetch makes one after the other.
const std::map<std::string, int> CHAIN{{"btc", 3},  {"xmr", 2}, {"ltc", 2},
                                       {"doge", 2}, {"rvn", 2}, {"etc", 2}};

// Three workers take the coins in the order asked, each the next free one.
double ideal_seconds(const std::vector<std::string>& keys) {
    std::vector<double> free_at(3, 0.0);
    for (const auto& key : keys) {
        auto worker = std::min_element(free_at.begin(), free_at.end());
        *worker += CHAIN.at(key) * std::chrono::duration<double>(DELAY).count();
    }
    return *std::max_element(free_at.begin(), free_at.end());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    tarvelo::test::TempFolder home;
    const auto data_folder = home.path() / "KelbrandSoftware" / "Tarvelo";
    std::filesystem::create_directories(data_folder);
    // Manual values on the calculation page: every live coin is fetched.
    std::ofstream(data_folder / "settings.json")
        << R"({"coin": "Benutzerdefiniert", "power_watts": "120", "horizon_days": "365"})";

    tarvelo::test::LoopbackServer server;
    const std::string stats = R"({"data": {"best_block_height": 2500000, "hashrate_24h": "1e15"}})";
    const std::string node = R"({"nodes": [{"networkhashps": 1e13, "height": 3000000}]})";
    server.set_reply("/btc/q/hashrate", later("500000000000"));
    server.set_reply("/btc/q/bcperblock", later("3.125"));
    server.set_reply("/kraken/0/public/Ticker",
                     later(R"({"error": [], "result": {"PAIR": {"c": ["1.5", "1"]}}})"));
    server.set_reply("/xmr/api/networkinfo",
                     later(R"({"data": {"status": "OK", "hash_rate": 3e9, "target": 120}})"));
    server.set_reply("/blockchair/litecoin/stats", later(stats));
    server.set_reply("/blockchair/dogecoin/stats", later(stats));
    server.set_reply("/two_miners/rvn/api/stats", later(node));
    server.set_reply("/two_miners/etc/api/stats", later(node));
    server.set_reply("/coingecko/api/v3/simple/price", later(R"({"ravencoin": {"eur": 0.02}})"));

    tarvelo::AppContext context;
    context.data_folder = data_folder;
    const std::string base = server.base_url();
    context.services = tarvelo::ServiceAddresses({{"btc_stats", base + "/btc"},
                                                  {"xmr_explorer", base + "/xmr"},
                                                  {"kraken", base + "/kraken"},
                                                  {"blockchair", base + "/blockchair"},
                                                  {"two_miners", base + "/two_miners/{coin}"},
                                                  {"coingecko", base + "/coingecko"},
                                                  {"whattomine", base + "/wtm"},
                                                  {"github_api", base + "/gh"},
                                                  {"github_web", base + "/ghw"},
                                                  {"update", base + "/update"}});
    tarvelo::gui::load_window_coin_profiles();
    auto calls = tarvelo::gui::LibraryCalls::standard(context);
    calls.probe_system = [](std::stop_token) { return tarvelo::SystemInfo{}; };
    tarvelo::gui::MiningCostApp window("00000000-0000-4000-8000-000000000000", context,
                                       std::make_shared<tarvelo::gui::QtSeams>(), calls);

    std::vector<std::string> keys;
    for (const auto& profile : tarvelo::coin_profiles())
        if (profile.live_data_supported) keys.push_back(profile.key);
    const double ideal = ideal_seconds(keys);

    auto& page = window.comparison_page();
    double best = 1e300;
    for (int run = 0; run < RUNS; ++run) {
        QSignalSpy finished(&page, &tarvelo::gui::ComparisonPage::finished);
        const auto start = std::chrono::steady_clock::now();
        page.refresh_button().click();
        if (!QTest::qWaitFor([&] { return finished.count() > 0; }, 60000)) {
            std::fprintf(stderr, "Vergleich nicht fertig geworden.\n");
            return 1;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::size_t calculated = 0;
        for (const auto& row : page.table().rows())
            if (row.result) ++calculated;
        std::printf("run %d: %.3f s, %zu rows calculated\n", run + 1, seconds, calculated);
        best = std::min(best, seconds);
    }
    std::printf("coins %zu, requests per coin chain btc 3 / others 2, reply delay %lld ms\n",
                keys.size(), static_cast<long long>(DELAY.count()));
    std::printf("ideal critical path of three workers: %.3f s\n", ideal);
    std::printf("best run: %.3f s = %.3f x ideal (goal <= 1.1)\n", best, best / ideal);
    std::fflush(stdout);
    std::_Exit(0);  // the window's background threads are not waited for
}
