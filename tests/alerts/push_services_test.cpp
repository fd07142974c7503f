// The push services against a loopback server standing in for each: the exact request of an
// event, the usual servers, keys that cannot leave their path, and each service's answers,
// its error answers read with their text.
#include "alerts/push_services.h"

#include <gtest/gtest.h>

#include <string>

#include "alert_test_rows.h"
#include "alerts/alert_markdown.h"
#include "alerts/alert_text.h"
#include "alerts/json_text.h"
#include "alerts/push_post.h"
#include "probes/endpoints.h"
#include "support/loopback_server.h"
#include "support/zone_scope.h"
#include "text/code_page.h"

namespace korvane {
namespace {

using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

// Builds a coupon_gone event for item 10086 from a watch row in state_gone() at the fixed check
// time, so every expected body below is built from the same event.
AlertEvent gone_event() {
    return alert_event_from_row(AlertKind::coupon_gone, test::watch_row("10086", state_gone()),
                                test::check_time());
}

// ZoneScope is entered before the event and its texts are built, so they are all made under CST-8.
// For each service, build_event_request must give exactly the listed URL and JSON body. The
// expected bodies pass through json_string, so the escaping of the Chinese title and the markdown
// is the same on both sides.
TEST(PushServices, EachServiceGetsItsOwnRequestForAnEvent) {
    test::ZoneScope zone("CST-8");
    const AlertEvent event = gone_event();
    const std::string title = "优惠券失效：商品10086";
    const std::string markdown = alert_markdown(event);
    // alert_markdown and alert_html are used as they come, but the chat text and the item link are
    // converted from GBK before they go into the UTF-8 bodies.
    const std::string text = utf8_from_gbk(alert_chat_text(event));
    const std::string link = utf8_from_gbk(item_page_link("10086"));
    // Each row holds a target (channel, base, key and, for Telegram, a chat ID) with its expected
    // URL and body. Port 9 is never contacted, since only the request is built. The expected URLs
    // show the key's place: Server酱 puts it in the path before ".send" without doubling the base's
    // trailing slash, and Telegram puts it after "bot". PushPlus sends its key as "token" in the
    // body and Bark as "device_key".
    const struct {
        const char* name;
        PushTarget target;
        std::string url;
        std::string body;
    } cases[] = {
        {"Server酱",
         {PushChannel::serverchan, "http://127.0.0.1:9/", "SCT123abc"},
         "http://127.0.0.1:9/SCT123abc.send",
         "{\"title\": " + json_string(title) + ", \"desp\": " + json_string(markdown) + "}"},
        {"PushPlus",
         {PushChannel::pushplus, "http://127.0.0.1:9", "tok32"},
         "http://127.0.0.1:9/send",
         "{\"token\": \"tok32\", \"title\": " + json_string(title) +
             ", \"content\": " + json_string(markdown) + ", \"template\": \"markdown\"}"},
        {"Bark",
         {PushChannel::bark, "http://127.0.0.1:9", "devKEY"},
         "http://127.0.0.1:9/push",
         "{\"device_key\": \"devKEY\", \"title\": " + json_string(title) +
             ", \"body\": " + json_string(text) +
             ", \"group\": \"korvane-monitor\", \"url\": " + json_string(link) + "}"},
        {"Telegram",
         {PushChannel::telegram, "http://127.0.0.1:9", "123:AA-b_c", "-100200"},
         "http://127.0.0.1:9/bot123:AA-b_c/sendMessage",
         "{\"chat_id\": \"-100200\", \"text\": " + json_string(alert_html(event)) +
             ", \"parse_mode\": \"HTML\", \"disable_web_page_preview\": true}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Asserting usable() first stops a case whose target fails its own check before its
        // request is compared.
        ASSERT_TRUE(c.target.usable());
        const PushRequest request = build_event_request(c.target, event, 0);
        EXPECT_EQ(request.url, c.url);
        EXPECT_EQ(request.body, c.body);
    }
    // The markdown links the title to the product page and the coupon to itself.
    EXPECT_EQ(markdown.rfind("### 【优惠券失效】[商品10086](" + link + ")\n- 商品ID：10086\n", 0),
              0u)
        << markdown;
    // find rather than a prefix check, because the coupon line comes somewhere after the heading;
    // its text and its link are the same coupon URL.
    EXPECT_NE(markdown.find("- 优惠券：[https://coupon.localhost/c?id=10086]("
                            "https://coupon.localhost/c?id=10086)\n"),
              std::string::npos)
        << markdown;
    // rfind(..., 0) == 0 is a prefix test: the HTML form sent to Telegram opens with the bold
    // heading and the title linked to the item page.
    EXPECT_EQ(
        alert_html(event).rfind("<b>【优惠券失效】</b><a href=\"" + link + "\">商品10086</a>\n", 0),
        0u);
}

// An empty base selects the service's usual server. For a key of the sctp form, the digits after
// "sctp" (8123 here) become part of the host. A key holding '/', "..", '?', '#' or a space is
// percent-encoded into a single path segment, so it cannot leave the path or begin a query.
TEST(PushServices, UsualServersAndKeysKeptInTheirPath) {
    const struct {
        PushTarget target;
        std::string url;
    } cases[] = {
        {{PushChannel::serverchan, "", "SCTabc"}, "https://sctapi.ftqq.com/SCTabc.send"},
        {{PushChannel::serverchan, "", "sctp8123tXYZ"},
         "https://8123.push.ft07.com/send/sctp8123tXYZ.send"},
        {{PushChannel::pushplus, "", "t"}, "https://www.pushplus.plus/send"},
        {{PushChannel::bark, "https://bark.example.org/", "k"}, "https://bark.example.org/push"},
        {{PushChannel::telegram, "", "1:x", "5"}, "https://api.telegram.org/bot1:x/sendMessage"},
        {{PushChannel::serverchan, "", "a/../b?c#d e"},
         "https://sctapi.ftqq.com/a%2F..%2Fb%3Fc%23d%20e.send"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(build_test_request(c.target, 0).url, c.url);
    }
    // Telegram needs a chat ID, and Bark needs a key even with a base. PushPlus with an empty base
    // is usable because the usual server fills it in.
    EXPECT_FALSE((PushTarget{PushChannel::telegram, "", "token"}.usable()));  // no chat ID
    EXPECT_FALSE((PushTarget{PushChannel::bark, "https://bark.example.org", ""}.usable()));
    EXPECT_TRUE((PushTarget{PushChannel::pushplus, "", "t"}.usable()));
}

// Each reply is judged by the service's own success field: Server酱 code 0, PushPlus and Bark code
// 200, Telegram ok:true. A failing code in the body gives robot_error with that code and message,
// even under HTTP 200. An HTML page with status 502 gives http_error.
TEST(PushServices, AnswersAreJudgedByEachServicesOwnCode) {
    const struct {
        const char* name;
        PushChannel channel;
        Reply reply;
        DeliveryOutcome outcome;
        const char* text;
    } cases[] = {
        {"Server酱 ok", PushChannel::serverchan,
         Reply::with_status(200, "{\"code\":0,\"message\":\"\",\"data\":{\"pushid\":\"1\"}}"),
         DeliveryOutcome::delivered, "已送达"},
        {"Server酱 bad key", PushChannel::serverchan,
         Reply::with_status(200, "{\"code\":40001,\"message\":\"bad pushtoken\"}"),
         DeliveryOutcome::robot_error, "机器人错误 40001：bad pushtoken"},
        {"PushPlus ok", PushChannel::pushplus,
         Reply::with_status(200, "{\"code\":200,\"msg\":\"请求成功\",\"data\":\"abc\"}"),
         DeliveryOutcome::delivered, "已送达"},
        {"PushPlus no credit", PushChannel::pushplus,
         Reply::with_status(200, "{\"code\":888,\"msg\":\"积分不足\"}"),
         DeliveryOutcome::robot_error, "机器人错误 888：积分不足"},
        {"Bark ok", PushChannel::bark,
         Reply::with_status(200, "{\"code\":200,\"message\":\"success\",\"timestamp\":1}"),
         DeliveryOutcome::delivered, "已送达"},
        {"Bark unknown device", PushChannel::bark,
         Reply::with_status(400, "{\"code\":400,\"message\":\"failed to get device token\"}"),
         DeliveryOutcome::robot_error, "机器人错误 400：failed to get device token"},
        {"Telegram ok", PushChannel::telegram,
         Reply::with_status(200, "{\"ok\":true,\"result\":{\"message_id\":5}}"),
         DeliveryOutcome::delivered, "已送达"},
        {"Telegram unknown chat", PushChannel::telegram,
         Reply::with_status(400,
                            "{\"ok\":false,\"error_code\":400,\"description\":\"Bad Request: chat "
                            "not found\"}"),
         DeliveryOutcome::robot_error, "机器人错误 400：Bad Request: chat not found"},
        {"a proxy's page", PushChannel::telegram, Reply::with_status(502, "<html>bad gateway"),
         DeliveryOutcome::http_error, "HTTP 状态 502"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server gives the case's reply to every request.
        LoopbackServer server([&](const RecordedRequest&) { return c.reply; });
        // The same target shape (the server as base, "key", "chat") serves every channel, because
        // each service takes only the fields it uses.
        const DeliveryResult r = send_test_message({c.channel, server.url(""), "key", "chat"});
        EXPECT_EQ(r.outcome, c.outcome);
        // describe_delivery returns GBK text, so the expected UTF-8 string goes through gbk().
        EXPECT_EQ(describe_delivery(r), gbk(c.text));
        // One request in every case, success or error: the answer is not retried.
        EXPECT_EQ(server.request_count(), 1u);
    }
}

}  // namespace
}  // namespace korvane
