#include "state/update_policy.h"

#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "common/errors.h"
#include "net/app_context.h"
#include "support/error_text.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stop_token>
#include <thread>

namespace tarvelo {
namespace {

using namespace std::chrono;
using test::CannedReply;
using test::LoopbackServer;
using test::read_text;
using test::TempFolder;

constexpr year_month_day DAY{year{2026}, month{3}, day{1}};
const std::string ID = "3f2b8c1e-9d4a-4e6b-8a7c-1234567890ab";

year_month_day plus_days(year_month_day date, int n) {
    return year_month_day{sys_days{date} + days{n}};
}

class UpdatePolicyTest : public ::testing::Test {
  protected:
    TempFolder dir;
    LoopbackServer server;
    std::filesystem::path state = dir.path() / "state" / "update-state.json";

    std::string url() const { return server.base_url() + "/Tarvelo/version.json"; }
    void reply(const std::string& body, int status = 200) {
        CannedReply canned;
        canned.status = status;
        canned.body = body;
        server.set_reply("/Tarvelo/version.json", canned);
    }
    UpdateStatus check(year_month_day date) {
        return check_for_updates(ID, state, url(), date, 5.0);
    }
    nlohmann::ordered_json stored() const {
        return nlohmann::ordered_json::parse(read_text(state));
    }
};

TEST_F(UpdatePolicyTest, CurrentVersionIsStoredWithTodayOnly) {
    reply(R"({"version": "0.10.2"})");
    const UpdateStatus status = check(DAY);
    EXPECT_TRUE(status.checked);
    EXPECT_FALSE(status.update_available);
    EXPECT_FALSE(status.required);
    EXPECT_EQ(status.message, "Die installierte Version ist aktuell.");
    EXPECT_EQ(read_text(state), R"({
  "last_check_date": "2026-03-01",
  "newer_version": "",
  "detected_date": "",
  "deadline_date": "",
  "download_url": ""
}
)");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "installation_id=" + ID);
    EXPECT_EQ(requests[0].header("User-Agent"), "Tarvelo/0.10.2");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

TEST_F(UpdatePolicyTest, NewerVersionStartsTheGracePeriodAndTheDeadlineDayIsRequired) {
    reply(R"({"version": " 0.10.3 ", "download_url": "https://example.org/download"})");
    const UpdateStatus first = check(DAY);
    EXPECT_TRUE(first.checked);
    EXPECT_TRUE(first.update_available);
    EXPECT_FALSE(first.required);
    EXPECT_EQ(first.version, "0.10.3");
    EXPECT_EQ(first.deadline_date, "2026-05-30");
    EXPECT_EQ(first.download_url, "https://example.org/download");
    EXPECT_EQ(first.message, "Version 0.10.3 ist verfügbar.");
    EXPECT_EQ(stored(), nlohmann::ordered_json::parse(R"({"last_check_date": "2026-03-01",
        "newer_version": "0.10.3", "detected_date": "2026-03-01", "deadline_date": "2026-05-30",
        "download_url": "https://example.org/download"})"));

    // Same day: no request, the stored status.
    const UpdateStatus again = check(DAY);
    EXPECT_FALSE(again.checked);
    EXPECT_TRUE(again.update_available);
    EXPECT_EQ(again.message, "");
    EXPECT_EQ(server.requests().size(), 1u);

    // The same version on later days keeps the first deadline.
    EXPECT_FALSE(check(plus_days(DAY, 89)).required);
    const UpdateStatus due = check(plus_days(DAY, 90));
    EXPECT_TRUE(due.required);
    EXPECT_EQ(due.deadline_date, "2026-05-30");
    EXPECT_TRUE(current_update_status(state, plus_days(DAY, 90)).required);
    EXPECT_FALSE(current_update_status(state, plus_days(DAY, 89)).required);
    EXPECT_FALSE(current_update_status(state, plus_days(DAY, 89)).checked);
}

TEST_F(UpdatePolicyTest, ADifferentNewerVersionRestartsThePeriodAndANotNewerOneClearsAll) {
    reply(R"({"version": "0.10.3"})");
    check(DAY);
    reply(R"({"version": "0.11"})");
    const UpdateStatus restarted = check(plus_days(DAY, 50));
    EXPECT_EQ(restarted.version, "0.11");
    EXPECT_EQ(stored()["detected_date"], "2026-04-20");
    EXPECT_EQ(restarted.deadline_date, "2026-07-19");
    EXPECT_EQ(restarted.download_url, WEBSITE_URL);

    reply(R"({"version": "abc", "download_url": "https://example.org/"})");
    const UpdateStatus cleared = check(plus_days(DAY, 51));
    EXPECT_TRUE(cleared.checked);
    EXPECT_FALSE(cleared.update_available);
    EXPECT_EQ(stored(), nlohmann::ordered_json::parse(R"({"last_check_date": "2026-04-21",
        "newer_version": "", "detected_date": "", "deadline_date": "", "download_url": ""})"));
}

TEST_F(UpdatePolicyTest, DownloadAddressMustBeHttpWithAHost) {
    struct Case {
        const char* member;
        std::string expected;
    };
    const Case cases[] = {
        {R"("download_url": "HTTPS://Example.org/neu")", "HTTPS://Example.org/neu"},
        {R"("download_url": "http://[::1]:8080/x")", "http://[::1]:8080/x"},
        {R"("download_url": "ftp://example.org/neu")", std::string(WEBSITE_URL)},
        {R"x("download_url": "javascript:alert(1)")x", std::string(WEBSITE_URL)},
        {R"("download_url": "https:///nohost")", std::string(WEBSITE_URL)},
        {R"("download_url": "")", std::string(WEBSITE_URL)},
        {R"("download_url": 5)", std::string(WEBSITE_URL)},
        {R"("other": 1)", std::string(WEBSITE_URL)},
    };
    int day_offset = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        reply(std::string(R"({"version": "1.0", )") + c.member + "}");
        EXPECT_EQ(check(plus_days(DAY, day_offset++)).download_url, c.expected);
    }
}

TEST_F(UpdatePolicyTest, UnreachableOrUnreadableRepliesKeepTheState) {
    reply(R"({"version": "0.10.3"})");
    check(DAY);
    const std::string before = read_text(state);
    struct Case {
        const char* label;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"server error", 500, "{}"},
        {"not found", 404, ""},
        {"not JSON", 200, "<html>"},
        {"not UTF-8", 200, "{\"version\": \"1.\xFF\"}"},
        {"byte-order mark", 200, "\xEF\xBB\xBF{\"version\": \"1.0\"}"},
        {"too large", 200, "{\"pad\": \"" + std::string(MAX_UPDATE_REPLY_BYTES, 'x') + "\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reply(c.body, c.status);
        const UpdateStatus status = check(plus_days(DAY, 1));
        EXPECT_FALSE(status.checked);
        EXPECT_TRUE(status.update_available);
        EXPECT_EQ(status.version, "0.10.3");
        EXPECT_TRUE(status.message.starts_with("Updateprüfung nicht erreichbar: "))
            << status.message;
        EXPECT_EQ(read_text(state), before);
    }
    // No server at all.
    const UpdateStatus offline =
        check_for_updates(ID, state, "http://127.0.0.1:1/version.json", plus_days(DAY, 1), 2.0);
    EXPECT_FALSE(offline.checked);
    EXPECT_TRUE(offline.message.starts_with("Updateprüfung nicht erreichbar: "));
    EXPECT_EQ(read_text(state), before);
}

// Closing the window stops a check that waits for a slow server: it ends as unreachable and
// stores nothing, so the next start asks again.
TEST_F(UpdatePolicyTest, AStoppedCheckStoresNothing) {
    CannedReply slow;
    slow.body = R"({"version": "0.10.3"})";
    slow.delay = std::chrono::seconds(30);
    server.set_reply("/Tarvelo/version.json", slow);
    std::stop_source stop;
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const UpdateStatus status = check_for_updates(ID, state, url(), DAY, 20.0, stop.get_token());
    EXPECT_FALSE(status.checked);
    EXPECT_EQ(status.message, "Updateprüfung nicht erreichbar: Der Vorgang wurde abgebrochen.");
    EXPECT_FALSE(std::filesystem::exists(state));
}

TEST_F(UpdatePolicyTest, TheContextGivesStateFileAddressAndToday) {
    reply(R"({"version": "0.10.3"})");
    AppContext context;
    context.data_folder = dir.path() / "data";
    context.services = ServiceAddresses({{"update", url()}});
    // Noon, so the local date is DAY in every time zone.
    sys_time<system_clock::duration> now = sys_days{DAY} + hours{12};
    context.clock = [&now] { return now; };

    const UpdateStatus status = check_for_updates(ID, context, 5.0);
    EXPECT_TRUE(status.checked);
    EXPECT_TRUE(status.update_available);
    EXPECT_EQ(status.deadline_date, "2026-05-30");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].query, "installation_id=" + ID);
    const auto written = nlohmann::json::parse(read_text(update_state_path(context.data_folder)));
    EXPECT_EQ(written["last_check_date"], "2026-03-01");

    // The same day asks nobody; the clock alone moves the deadline.
    EXPECT_TRUE(check_for_updates(ID, context, 5.0).update_available);
    EXPECT_EQ(server.requests().size(), 1u);
    now += days{89};
    EXPECT_FALSE(current_update_status(context).required);
    now += days{1};
    EXPECT_TRUE(current_update_status(context).required);
}

TEST_F(UpdatePolicyTest, JsonThatIsNotAnObjectIsAnError) {
    for (const char* body : {"[]", "\"0.11\"", "null", "3"}) {
        SCOPED_TRACE(body);
        reply(body);
        EXPECT_THROW(check(DAY), InvalidValueError);
        EXPECT_FALSE(std::filesystem::exists(state));
    }
}

TEST_F(UpdatePolicyTest, UnwritableStateFileIsAnError) {
    reply(R"({"version": "0.10.3"})");
    const auto blocker = dir.write("blocker", "x");
    const auto target = blocker / "update-state.json";
    EXPECT_EQ(test::error_of<std::filesystem::filesystem_error>(
                  [&] { check_for_updates(ID, target, url(), DAY, 5.0); }),
              "Der Ordner für die Datei „" + target.string() + "“ konnte nicht angelegt werden (" +
                  std::make_error_code(std::errc::not_a_directory).message() + ").");
}

TEST_F(UpdatePolicyTest, DamagedStateCountsAsEmpty) {
    for (const char* content :
         {"{kaputt", "[]", R"({"newer_version": 11, "deadline_date": "2026-01-01"})"}) {
        SCOPED_TRACE(content);
        dir.write("state/update-state.json", content);
        const UpdateStatus status = current_update_status(state, DAY);
        EXPECT_FALSE(status.update_available);
        EXPECT_EQ(status.download_url, WEBSITE_URL);
    }
    dir.write("state/update-state.json",
              R"({"newer_version": "9.0", "deadline_date": "2026-02-30", "download_url": "x"})");
    const UpdateStatus bad_deadline = current_update_status(state, plus_days(DAY, 400));
    EXPECT_TRUE(bad_deadline.update_available);
    EXPECT_FALSE(bad_deadline.required);
    dir.write("state/update-state.json",
              R"({"newer_version": "0.10.2", "deadline_date": "2020-01-01"})");
    EXPECT_FALSE(current_update_status(state, DAY).update_available);  // already installed
}

TEST(UpdateUrlTest, InstallationIdIsSetInTheQuery) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"https://www.tarvelo.example/Tarvelo/version.json",
         "https://www.tarvelo.example/Tarvelo/version.json?installation_id=ID"},
        {"https://h/v.json?channel=beta", "https://h/v.json?channel=beta&installation_id=ID"},
        {"https://h/v.json?installation_id=alt&x=1", "https://h/v.json?installation_id=ID&x=1"},
        {"https://h/v.json?a=1&b=2&a=3", "https://h/v.json?a=3&b=2&installation_id=ID"},
        {"https://h/v.json?flag&empty=", "https://h/v.json?flag=&empty=&installation_id=ID"},
        {"https://h/v.json?q=a+b%2Fc%C3%A4#top",
         "https://h/v.json?q=a+b%2Fc%C3%A4&installation_id=ID#top"},
        {"https://h/v.json?", "https://h/v.json?installation_id=ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(build_update_url(c.url, "ID"), c.expected);
    }
    EXPECT_EQ(build_update_url("https://h/", "a b&c"), "https://h/?installation_id=a+b%26c");
}

TEST(VersionOrderTest, DottedIntegersCompareNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"0.10.10", "0.10.9", 1},
        {"0.10.2.0", "0.10.2", 1},
        {"0.10.2", "0.10.2", 0},
        {" 0.10.3 ", "0.10.2", 1},
        {"0. 11 .+1", "0.11.1", 0},
        {"1_0.0", "10.0", 0},
        {"abc", "0", 0},
        {"1.2-beta", "0", 0},
        {"1..2", "0", 0},
        {"-1", "0", -1},
        {"2", "10", -1},
        {"007", "7", 0},
        {"99999999999999999999999", "99999999999999999999998", 1},
        {"", "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compare_versions(c.a, c.b), c.order);
        EXPECT_EQ(compare_versions(c.b, c.a), -c.order);
    }
}

}  // namespace
}  // namespace tarvelo
