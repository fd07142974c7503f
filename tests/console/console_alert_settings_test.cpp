// The alert settings in the console: what the page is shown of 配置.ini (never a key, a full
// robot address, a login or a mail address) and the test message of one channel, sent to a
// loopback receiver.
#include "console/console_alert_settings.h"

#include "alerts/alert_settings_file.h"
#include "console_fixture.h"
#include "files/file_io.h"
#include "shell/settings_file.h"
#include "text/code_page.h"

namespace korvane::test {
namespace {

class ConsoleAlertSettingsTest : public ConsoleFixture {
  protected:
    // Appends to 配置.ini, which already holds the console's token.
    void add_settings(const std::string& utf8) {
        // The whole file is read and written back with the new text after it, so the console token
        // the fixture stored is kept; the UTF-8 text is turned into GBK with gbk_from_utf8 before
        // it is joined to the bytes read.
        const std::filesystem::path file = settings_file_path(dir_.path());
        Bytes content;
        ASSERT_TRUE(read_file(file, content));
        ASSERT_TRUE(write_file_atomically(file, content + gbk_from_utf8(utf8)));
    }
};

TEST(AddressHost, KeepsOnlyTheHostAndPort) {
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"https://oapi.example/robot/send?access_token=t1", "oapi.example"},
        {"https://open.example/hook/abc-token", "open.example"},
        {"http://user:pw@127.0.0.1:8080/x", "127.0.0.1:8080"},
        {"smtp.example.com:465", "smtp.example.com:465"},
        {"smtps://mail.example", "mail.example"},
        {" hook.example?k=v ", "hook.example"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(address_host(c.address), c.host) << c.address;
}

TEST_F(ConsoleAlertSettingsTest, ShowsTheSettingsAndNoSecret) {
    // Channel 1 takes its kind, address and key from the unnumbered keys under [提醒设置], while [推送1]
    // only adds its events and daily-report flag. [推送3] is a full mail channel, and channels 2, 4
    // and 5 set no kind at all.
    add_settings(
        "[提醒设置]\r\n声音提醒=1\r\n失败次数=4\r\n余券提醒=8\r\n日报时间=22:00\r\n"
        "推送方式=钉钉\r\n推送地址=https://oapi.example/robot/send?access_token=TOK1\r\n"
        "推送密钥=SECDING\r\n"
        "[推送1]\r\n推送事件=coupon_low coupon_gone\r\n推送日报=0\r\n"
        "[推送3]\r\n推送方式=邮件\r\n推送地址=smtp.example.com:465\r\n"
        "推送密钥=MAILPW\r\n推送账号=loginname\r\n推送发件人=from@example.com\r\n"
        "推送收件人=a@example.com, b@example.com\r\n推送事件=无\r\n推送日报=1\r\n");
    const HttpAnswer answer = get("/api/alert-settings");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const nlohmann::json s = json_of(answer);
    EXPECT_EQ(s["sound"], true);
    // desktop and sales_surge_units are not in the file, so these are the values the page gets by
    // default.
    EXPECT_EQ(s["desktop"], true);
    EXPECT_EQ(s["failure_threshold"], 4);
    EXPECT_EQ(s["low_coupon_percent"], 8);
    EXPECT_EQ(s["sales_surge_units"], 0);
    EXPECT_EQ(s["report_time"], "22:00");
    ASSERT_EQ(s["channels"].size(), 2u) << "channels without a kind are left out";
    const nlohmann::json& robot = s["channels"][0];
    EXPECT_EQ(robot["number"], 1);
    EXPECT_EQ(robot["kind"], "钉钉");
    EXPECT_EQ(robot["server"], "oapi.example");
    EXPECT_EQ(robot["key_set"], true);
    EXPECT_EQ(robot["events"], nlohmann::json({"coupon_low", "coupon_gone"}));
    EXPECT_EQ(robot["daily_report"], false);
    const nlohmann::json& mail = s["channels"][1];
    EXPECT_EQ(mail["number"], 3);
    EXPECT_EQ(mail["kind"], "邮件");
    EXPECT_EQ(mail["server"], "smtp.example.com:465");
    EXPECT_EQ(mail["recipients"], 2);
    // 推送事件=无 gives an empty event list, not a list holding that word.
    EXPECT_EQ(mail["events"], nlohmann::json::array());
    EXPECT_EQ(mail["daily_report"], true);
    // The search runs on the raw answer body, not on the parsed JSON, so a secret anywhere in the
    // text fails the test; "example.com," would match the recipient list as it is written in the
    // file.
    for (const char* secret : {"TOK1", "access_token", "SECDING", "MAILPW", "loginname",
                               "example.com,", "a@example", "from@"}) {
        EXPECT_EQ(answer.body.find(secret), std::string::npos) << secret;
    }
}

TEST_F(ConsoleAlertSettingsTest, TheDefaultsWithoutAlertSettings) {
    // Only the token is in 配置.ini here, so every value comes from the defaults.
    const nlohmann::json defaults = json_of(get("/api/alert-settings"));
    EXPECT_EQ(defaults["desktop"], true);
    EXPECT_EQ(defaults["low_coupon_percent"], 10);
    EXPECT_EQ(defaults["report_time"], "");
    EXPECT_TRUE(defaults["channels"].empty());
}

// The test message goes through the channel named, as saved; its answer comes back as the
// window's dialog would show it.
TEST_F(ConsoleAlertSettingsTest, TestMessageOfOneChannel) {
    // Two receivers: one always answers 200 and the other 500 "busy", so a reached channel can
    // show both a delivered and a failed result.
    LoopbackServer good([](const RecordedRequest&) { return Reply::with_status(200, ""); });
    LoopbackServer busy([](const RecordedRequest&) { return Reply::with_status(500, "busy"); });
    add_settings("[推送2]\r\n推送方式=通用\r\n推送地址=" + good.url("/two") +
                 "\r\n[推送4]\r\n推送方式=通用\r\n推送地址=" + busy.url("/four") + "\r\n");
    const struct {
        const char* body;
        int status;
        // An empty string means only the "error" field is checked; "true" or "false" means the
        // delivered flag and the text are checked.
        const char* delivered;  // "true", "false" or "" for an error answer
        const char* text;
        size_t good_requests;
        size_t busy_requests;
    } cases[] = {
        {R"({"channel":2})", 200, "true", "已送达", 1, 0},
        {R"({"channel":4})", 200, "false", "HTTP 状态 500", 1, 1},
        {R"({"channel":1})", 200, "false", "未设置推送方式或推送地址", 1, 1},
        {R"({"channel":6})", 400, "", "channel 须是 1 到 5 的推送渠道序号", 1, 1},
        {R"({"channel":"2"})", 400, "", "channel 须是 1 到 5 的推送渠道序号", 1, 1},
        {R"({"channel":4294967298})", 400, "", "channel 须是 1 到 5 的推送渠道序号", 1, 1},
        {R"({"channel":18446744073709551615})", 400, "", "channel 须是 1 到 5 的推送渠道序号", 1,
         1},
        {R"([2])", 400, "", "channel 须是 1 到 5 的推送渠道序号", 1, 1},
        {"not json", 400, "", "channel 须是 1 到 5 的推送渠道序号", 1, 1},
    };
    // The receivers are shared by all cases, so the request counts add up. Channel 2 makes good 1,
    // channel 4 makes busy 1, and every later case must leave both counts unchanged. That covers
    // the unset channel 1, a number past 32 bits, the largest 64-bit value, a string, an array and
    // a body that is not JSON.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpAnswer answer =
            call("POST", "/api/alert-settings/test", c.body, {"Content-Type: application/json"});
        EXPECT_EQ(answer.status, c.status) << answer.body;
        const nlohmann::json out = json_of(answer);
        // *c.delivered is false only for the empty string.
        if (*c.delivered) {
            EXPECT_EQ(out["delivered"], std::string(c.delivered) == "true");
            EXPECT_EQ(out["text"], c.text);
        } else {
            EXPECT_EQ(out.value("error", ""), c.text);
        }
        EXPECT_EQ(good.request_count(), c.good_requests);
        EXPECT_EQ(busy.request_count(), c.busy_requests);
    }
    // The receiver saw the exact path saved as the channel 2 address.
    EXPECT_EQ(good.last_request().target, "/two");
    EXPECT_EQ(call("GET", "/api/alert-settings/test").status, 405);
    // A call without the token gets 401, and the good count still being 1 shows it never reached
    // the receiver.
    EXPECT_EQ(http_call({"POST", url("/api/alert-settings/test"), {}, R"({"channel":2})"}).status,
              401);
    EXPECT_EQ(good.request_count(), 1u);
}

}  // namespace
}  // namespace korvane::test
