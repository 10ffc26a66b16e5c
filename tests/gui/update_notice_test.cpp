#include "gui/windows/update_notice.h"

#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tarvelo::gui {
namespace {

using namespace std::chrono;
using test::CannedReply;
using test::LoopbackServer;
using test::TempFolder;

constexpr auto DAY = year_month_day{year{2026}, month{3}, day{1}};
const std::string ID = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";

CannedReply reply(int status, std::string body) {
    CannedReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Records the window's reactions in the order they happen.
struct Window {
    std::vector<std::string> events;
    UpdateNoticeActions actions() {
        return {
            [this](const QString& title, const QString& text) {
                events.push_back("box:" + title.toStdString() + "|" + text.toStdString());
            },
            [this](const QString& url) { events.push_back("browser:" + url.toStdString()); },
            [this] { events.push_back("close"); },
            [this](const QString& text) { events.push_back("status:" + text.toStdString()); },
        };
    }
};

class UpdateNoticeTest : public ::testing::Test {
  protected:
    std::optional<UpdateStatus> check_on(year_month_day date) {
        return run_update_check(ID, [&](const std::string& id) {
            return check_for_updates(id, folder.path() / "update-state.json",
                                     server.base_url() + "/version.json", date, 5.0);
        });
    }

    TempFolder folder;
    LoopbackServer server;
};

TEST_F(UpdateNoticeTest, AnnouncedThenRequiredFromTheStoredStateWhenTheEndpointIsDown) {
    server.set_reply("/version.json",
                     reply(200, R"({"version":"0.10.3","download_url":"https://dl.example/t"})"));
    auto status = check_on(DAY);
    ASSERT_TRUE(status);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].params.find("installation_id")->second, ID);
    Window announced;
    EXPECT_EQ(handle_update(*status, announced.actions()), UpdateNotice::Announced);
    EXPECT_EQ(announced.events,
              (std::vector<std::string>{"status:Version 0.10.3 verfügbar; Frist bis 2026-05-30."}));

    // 90 days later the endpoint fails; the stored state still requires the update.
    server.set_reply("/version.json", reply(503, "Wartung"));
    status = check_on(year_month_day{sys_days{DAY} + days{90}});
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->checked);
    Window required;
    EXPECT_EQ(handle_update(*status, required.actions()), UpdateNotice::Required);
    EXPECT_EQ(required.events,
              (std::vector<std::string>{
                  "box:Aktualisierung erforderlich|Version 0.10.3 wurde vor mehr als 90 Tagen "
                  "erkannt. Diese Version darf die eigentliche Arbeit nicht fortsetzen.\n\n"
                  "Download: https://dl.example/t",
                  "browser:https://dl.example/t", "close"}));
}

TEST_F(UpdateNoticeTest, FailedOrCurrentChecksLeaveTheWindowUnchanged) {
    // Nothing stored and the endpoint is down.
    server.set_reply("/version.json", reply(500, "kaputt"));
    auto status = check_on(DAY);
    ASSERT_TRUE(status);
    Window window;
    EXPECT_EQ(handle_update(*status, window.actions()), UpdateNotice::None);

    server.set_reply("/version.json", reply(200, R"({"version":"0.10.2"})"));
    status = check_on(DAY);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->checked);
    EXPECT_EQ(handle_update(*status, window.actions()), UpdateNotice::None);
    EXPECT_TRUE(window.events.empty());
}

TEST_F(UpdateNoticeTest, ACheckEndingInAnErrorPostsNothing) {
    server.set_reply("/version.json", reply(200, R"(["0.10.3"])"));
    EXPECT_FALSE(check_on(DAY).has_value());
    EXPECT_FALSE(run_update_check(ID, [](const std::string&) -> UpdateStatus {
                     throw std::runtime_error("Die Datei konnte nicht geschrieben werden.");
                 }).has_value());
}

TEST(UpdateNoticeRules, RequiredWinsAndTheMessageIsNeverShown) {
    const UpdateStatus both{false, true, true, "1.0", "2026-01-01", "https://x.example/", "egal"};
    Window window;
    EXPECT_EQ(handle_update(both, window.actions()), UpdateNotice::Required);
    ASSERT_EQ(window.events.size(), 3u);
    EXPECT_EQ(window.events[1], "browser:https://x.example/");
    for (const auto& e : window.events) EXPECT_EQ(e.find("egal"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::gui
