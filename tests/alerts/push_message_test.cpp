// The exact requests each channel sends for an event, a merged message and the test message.
#include "alerts/push_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alert_test_rows.h"
#include "alerts/alert_text.h"
#include "alerts/json_text.h"
#include "probes/endpoints.h"
#include "support/zone_scope.h"
#include "text/code_page.h"

namespace korvane {
namespace {

using test::ZoneScope;

// Builds a coupon_gone event from a test row in the gone state at the fixed check time. The id
// parameter lets the merged test make distinct events.
AlertEvent gone_event(const std::string& id = "10086") {
    return alert_event_from_row(AlertKind::coupon_gone, test::watch_row(id, state_gone()),
                                test::check_time());
}

// The chat text of gone_event(), as a UTF-8 JSON string body.
const char* const kGoneChatJson =
    "\"【优惠券失效】商品10086\\n商品ID：10086\\n月销：加入时 120，现在 150，已售 30\\n"
    "领券：加入时 200，现在 260，转化率 50%\\n状态：优惠券不存在,或领光\\n"
    "检测时间：2026年12月12日14时5分\\n优惠券：https://coupon.localhost/c?id=10086\"";

// Every figure is a JSON string, the keys come in a fixed order, and checked_at is ISO 8601 with
// the offset of the zone set by ZoneScope. The POSIX zone CST-8 is eight hours east of UTC, hence
// +08:00.
TEST(PushMessage, GenericEventObject) {
    ZoneScope zone("CST-8");
    EXPECT_EQ(generic_event_json(gone_event()),
              "{\"event\": \"coupon_gone\", \"title\": \"商品10086\", \"product_id\": \"10086\", "
              "\"coupon_link\": \"https://coupon.localhost/c?id=10086\", \"sales_at_add\": "
              "\"120\", \"sales_now\": \"150\", \"sold\": \"30\", \"claimed_at_add\": \"200\", "
              "\"claimed_now\": \"260\", \"rate\": \"50%\", \"state\": \"优惠券不存在,或领光\", "
              "\"checked_at\": \"2026-12-12T14:05:00+08:00\"}");
}

// Host alerts carry the host and their durations as JSON numbers instead of product fields. The
// throttle_over object, made here with a wait of 0, has no wait_s.
TEST(PushMessage, HostAlertObjects) {
    ZoneScope zone("CST-8");
    const DateTime at{2026, 12, 13, 9, 5, 0};
    EXPECT_EQ(generic_event_json(
                  host_alert_event(AlertKind::throttled, "item.localhost:8080", 1500, 42, at)),
              "{\"event\": \"throttled\", \"host\": \"item.localhost:8080\", \"lasted_s\": 1500, "
              "\"wait_s\": 42, \"checked_at\": \"2026-12-13T09:05:00+08:00\"}");
    EXPECT_EQ(generic_event_json(
                  host_alert_event(AlertKind::throttle_over, "item.localhost:8080", 95, 0, at)),
              "{\"event\": \"throttle_over\", \"host\": \"item.localhost:8080\", \"lasted_s\": 95, "
              "\"checked_at\": \"2026-12-13T09:05:00+08:00\"}");
}

TEST(PushMessage, CellsAreConvertedAndEscaped) {
    ZoneScope zone("CST-8");
    AlertEvent event = gone_event();
    event.kind = AlertKind::coupon_back;
    event.title = gbk("“新品”\"特价\"\\\t") + "\x01";
    event.rate = "\x80";  // the euro sign in code page 936
    event.sold = "\x81";  // a lead byte with nothing after it
    const std::string json = generic_event_json(event);
    EXPECT_NE(json.find("\"event\": \"coupon_back\""), std::string::npos);
    EXPECT_NE(json.find("\"title\": \"“新品”\\\"特价\\\"\\\\\\t\\u0001\""), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"rate\": \"€\""), std::string::npos) << json;
    // A lead byte with no trail byte becomes U+FFFD (EF BF BD in UTF-8) rather than failing the
    // whole object.
    EXPECT_NE(json.find("\"sold\": \"\xEF\xBF\xBD\""), std::string::npos) << json;
}

TEST(PushMessage, ChatRobotBodies) {
    ZoneScope zone("CST-8");
    // A fixed time in milliseconds makes the signatures reproducible. DingTalk puts it and the
    // URL-encoded sign on the query, while Feishu puts the time in seconds and the sign into the
    // body.
    const int64_t ms = 1797055500000;
    // The URL already has a query, so DingTalk's parameters are appended after it with &.
    const std::string url = "http://127.0.0.1:9/hook?access_token=t0k";
    // WeCom and DingTalk take markdown: the title links to the product page.
    const std::string markdown =
        "### 【优惠券失效】[商品10086](" + utf8_from_gbk(item_page_link("10086")) + ")\n" +
        "- 商品ID：10086\n- 月销：加入时 120，现在 150，已售 30\n"
        "- 领券：加入时 200，现在 260，转化率 50%\n- 状态：优惠券不存在,或领光\n"
        "- 检测时间：2026年12月12日14时5分\n"
        "- 优惠券：[https://coupon.localhost/c?id=10086](https://coupon.localhost/c?id=10086)\n";
    // WeCom's markdown message has only content. DingTalk's adds a plain title, 优惠券失效：商品10086,
    // without the link.
    const std::string kWecomMarkdown =
        "{\"msgtype\": \"markdown\", \"markdown\": {\"content\": " + json_string(markdown) + "}}";
    const std::string dingtalk_markdown =
        "{\"msgtype\": \"markdown\", \"markdown\": {\"title\": \"优惠券失效：商品10086\", "
        "\"text\": " +
        json_string(markdown) + "}}";
    const struct {
        const char* name;
        PushTarget target;
        std::string url;
        std::string body;
    } cases[] = {
        {"wecom", {PushChannel::wecom, url, ""}, url, kWecomMarkdown},
        {"dingtalk without secret", {PushChannel::dingtalk, url, ""}, url, dingtalk_markdown},
        // Sign from Python's hmac, as in push_signing_test.
        {"dingtalk with secret",
         {PushChannel::dingtalk, url, "SEC1f0e2d3c4b5a69788796a5b4c3d2e1f0"},
         url + "&timestamp=1797055500000&sign=p%2FhlA%2Fc7X139W9RpzXLe%2BEeoLFH5aY5Oc8j3kJVAPuc%3D",
         dingtalk_markdown},
        {"feishu without secret",
         {PushChannel::feishu, url, ""},
         url,
         std::string("{\"msg_type\": \"text\", \"content\": {\"text\": ") + kGoneChatJson + "}}"},
        // Sign from Python's hmac, as in push_signing_test.
        {"feishu with secret",
         {PushChannel::feishu, url, "qbEI0h4ZSvEnzCPwCtk2Ld"},
         url,
         std::string("{\"msg_type\": \"text\", \"content\": {\"text\": ") + kGoneChatJson +
             "}, \"timestamp\": \"1797055500\", \"sign\": "
             "\"xppSXAABaiWF5pwdm9IhxiGPVDsZCROGpTTBwSDE6S0=\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same event and time go to every target, so the bodies differ only by channel and
        // secret. Without a secret, the URL comes back unchanged.
        const PushRequest request = build_event_request(c.target, gone_event(), ms);
        EXPECT_EQ(request.url, c.url);
        EXPECT_EQ(request.body, c.body);
    }
}

// A small report as each robot takes it; one too long for WeCom is cut at a line, saying so,
// and the request stays within what the robot takes.
TEST(PushMessage, DailyReportBodies) {
    ZoneScope zone("CST-8");
    DailyReport report;
    report.from = {2026, 12, 12, 0, 0, 0};
    report.until = {2026, 12, 12, 22, 0, 0};
    report.passes = 5;
    const AlertEvent event = daily_report_event(report, test::check_time());
    const std::string url = "http://127.0.0.1:9/hook";
    const std::string text = utf8_from_gbk(daily_report_text(report));
    const std::string markdown = daily_report_markdown(report);
    EXPECT_EQ(
        build_event_request({PushChannel::wecom, url, ""}, event, 0).body,
        "{\"msgtype\": \"markdown\", \"markdown\": {\"content\": " + json_string(markdown) + "}}");
    // DingTalk's title is 每日报告 followed by the report's date, 2026-12-12.
    EXPECT_EQ(build_event_request({PushChannel::dingtalk, url, ""}, event, 0).body,
              "{\"msgtype\": \"markdown\", \"markdown\": {\"title\": \"每日报告 2026-12-12\", "
              "\"text\": " +
                  json_string(markdown) + "}}");
    // Feishu gets the plain report text converted to UTF-8, not markdown.
    EXPECT_EQ(build_event_request({PushChannel::feishu, url, ""}, event, 0).body,
              "{\"msg_type\": \"text\", \"content\": {\"text\": " + json_string(text) + "}}");
    // The generic body is exactly daily_report_json, with nothing wrapped around it.
    EXPECT_EQ(build_event_request({PushChannel::generic, url, ""}, event, 0).body,
              daily_report_json(report));

    // Two hundred long-titled sellers, with ids 0 to 199 and falling counts, make the WeCom
    // markdown longer than the robot takes.
    for (int i = 0; i < 200; ++i) {
        report.top_sellers.push_back({gbk("一件标题很长很长很长很长很长很长很长的商品"),
                                      text_from_int(i),
                                      "L",
                                      {},
                                      200 - i});
    }
    const std::string body =
        build_event_request({PushChannel::wecom, url, ""}, daily_report_event(report, {}), 0).body;
    // The whole body, JSON wrapper included, stays within WeCom's limit. The early line for ID 9
    // survives, and the content ends with the cut notice right before the closing braces.
    EXPECT_LE(body.size(), push_size_limit(PushChannel::wecom));
    EXPECT_NE(body.find("（ID 9）"), std::string::npos);
    EXPECT_NE(body.find("\\n……（内容过长，其余从略）\"}}"), std::string::npos) << body;
}

TEST(PushMessage, GenericRequestGoesToTheUrlAsIs) {
    ZoneScope zone("CST-8");
    // The generic channel ignores the secret, so no timestamp or sign is added to the URL or the
    // body.
    const PushTarget target{PushChannel::generic, "http://127.0.0.1:9/in", "ignored"};
    const PushRequest request = build_event_request(target, gone_event(), 1797055500000);
    EXPECT_EQ(request.url, "http://127.0.0.1:9/in");
    EXPECT_EQ(request.body, generic_event_json(gone_event()));
}

// Three events, the third turned into coupon_back, give a summary counting each kind and a line
// per event naming its title and ID.
TEST(PushMessage, MergedMessageHoldsEveryEvent) {
    ZoneScope zone("CST-8");
    std::vector<AlertEvent> events;
    for (int i = 1; i <= 3; ++i)
        events.push_back(gone_event(std::to_string(i)));
    events[2].kind = AlertKind::coupon_back;

    const PushTarget generic{PushChannel::generic, "http://127.0.0.1:9/in", ""};
    const std::string text_json =
        "\"合并 3 条提醒：2 个优惠券失效，1 个优惠券恢复\\n"
        "优惠券失效：商品1（ID 1）\\n优惠券失效：商品2（ID 2）\\n优惠券恢复：商品3（ID 3）\"";
    // The generic merged object carries that summary as text and then each full event object, in
    // order, under events.
    EXPECT_EQ(build_merged_request(generic, events, 0).body,
              "{\"event\": \"merged\", \"count\": 3, \"text\": " + text_json + ", \"events\": [" +
                  generic_event_json(events[0]) + ", " + generic_event_json(events[1]) + ", " +
                  generic_event_json(events[2]) + "]}");

    // WeCom and DingTalk get markdown: a line per event with its title linked.
    const std::string markdown =
        "### 合并 3 条提醒：2 个优惠券失效，1 个优惠券恢复\n"
        "- 优惠券失效：[商品1](" +
        utf8_from_gbk(item_page_link("1")) + ")（ID 1）\n";
    const PushTarget wecom{PushChannel::wecom, "http://127.0.0.1:9/in", ""};
    const std::string wecom_body = build_merged_request(wecom, events, 0).body;
    // rfind at position 0 tests for a prefix. The closing quote of the JSON string is cut off, so
    // the expected heading and first line may be followed by more.
    EXPECT_EQ(
        wecom_body.rfind("{\"msgtype\": \"markdown\", \"markdown\": {\"content\": " +
                             json_string(markdown).substr(0, json_string(markdown).size() - 1),
                         0),
        0u)
        << wecom_body;
    // Later events are linked the same way, as the line for 商品3 shows.
    EXPECT_NE(wecom_body.find("- 优惠券恢复：[商品3]("), std::string::npos) << wecom_body;
    const PushTarget dingtalk{PushChannel::dingtalk, "http://127.0.0.1:9/in", ""};
    // DingTalk's title is the short 合并 3 条提醒, without the counts per kind.
    EXPECT_EQ(build_merged_request(dingtalk, events, 0)
                  .body.rfind("{\"msgtype\": \"markdown\", \"markdown\": {\"title\": \"合并 3 "
                              "条提醒\", \"text\": ",
                              0),
              0u);
    // Feishu's robot gets the lines as text.
    const PushTarget feishu{PushChannel::feishu, "http://127.0.0.1:9/in", ""};
    // Feishu's text is the same summary that the generic object carries.
    EXPECT_EQ(build_merged_request(feishu, events, 0).body,
              "{\"msg_type\": \"text\", \"content\": {\"text\": " + text_json + "}}");
}

// Figures a check could not read are an earlier reading: JSON keeps them out of the fields
// of this check (under last_reading), chat text calls them 上次读数.
TEST(PushMessage, FiguresNotReadAreNeverSentAsRead) {
    ZoneScope zone("CST-8");
    const struct {
        const char* name;
        bool sales_read, claimed_read;
        // json_lacks is checked only before last_reading, where the figures of this check sit.
        std::vector<std::string> json_has, json_lacks, chat_has;
    } cases[] = {
        {"both read",
         true,
         true,
         {"\"sales_now\": \"150\", \"sold\": \"30\"",
          "\"claimed_now\": \"260\", \"rate\": \"50%\""},
         {"last_reading"},
         {"现在 150", "现在 260"}},
        {"item page failed",
         false,
         true,
         {"\"last_reading\": {\"sales_now\": \"150\", \"sold\": \"30\", \"rate\": \"50%\"}",
          "\"claimed_now\": \"260\""},
         {"\"sales_now\"", "\"sold\"", "\"rate\""},
         {"上次读数 150", "现在 260", "转化率 50%（按上次读数）"}},
        {"coupon page failed",
         true,
         false,
         {"\"sales_now\": \"150\"",
          "\"last_reading\": {\"claimed_now\": \"260\", \"rate\": \"50%\"}"},
         {"\"claimed_now\"", "\"rate\""},
         {"现在 150", "上次读数 260", "转化率 50%（按上次读数）"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertEvent event = gone_event();
        // An unread page moves its own figures under last_reading. The rate needs both pages, so
        // it moves when either one is unread, and the chat text marks it 按上次读数.
        event.sales_read = c.sales_read;
        event.claimed_read = c.claimed_read;
        const std::string json = generic_event_json(event);
        for (const std::string& part : c.json_has)
            EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
        // The figures of this check come before last_reading.
        const std::string this_check = json.substr(0, json.find("last_reading"));
        for (const std::string& part : c.json_lacks)
            EXPECT_EQ(this_check.find(part), std::string::npos) << part << "\n" << json;
        const std::string chat = utf8_from_gbk(alert_chat_text(event));
        for (const std::string& part : c.chat_has)
            EXPECT_NE(chat.find(part), std::string::npos) << part << "\n" << chat;
    }
}

// The test message has the same text for every channel. The generic object names it event test,
// and WeCom gets a text message rather than markdown.
TEST(PushMessage, TestMessage) {
    const std::string text =
        "\"【测试消息】提醒推送已接通，这个渠道所选的提醒将发到这里。\"";
    EXPECT_EQ(build_test_request({PushChannel::generic, "http://127.0.0.1:9/", ""}, 0).body,
              "{\"event\": \"test\", \"text\": " + text + "}");
    EXPECT_EQ(build_test_request({PushChannel::wecom, "http://127.0.0.1:9/", ""}, 0).body,
              "{\"msgtype\": \"text\", \"text\": {\"content\": " + text + "}}");
}

// Names round-trip as code page 936 text, and an unknown name such as 微信 or the empty name gives
// nullopt.
TEST(PushMessage, ChannelNames) {
    const struct {
        PushChannel channel;
        const char* name;
    } cases[] = {{PushChannel::none, "无"},
                 {PushChannel::generic, "通用"},
                 {PushChannel::wecom, "企业微信"},
                 {PushChannel::dingtalk, "钉钉"},
                 {PushChannel::feishu, "飞书"}};
    for (const auto& c : cases) {
        EXPECT_EQ(push_channel_name(c.channel), gbk(c.name));
        EXPECT_EQ(push_channel_from_name(gbk(c.name)), c.channel);
    }
    EXPECT_EQ(push_channel_from_name(gbk("微信")), std::nullopt);
    EXPECT_EQ(push_channel_from_name(""), std::nullopt);
}

}  // namespace
}  // namespace korvane
