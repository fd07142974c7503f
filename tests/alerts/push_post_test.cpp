// The test message against a loopback webhook: where it goes and what it says (the POST itself
// is tested in tests/web/post_json_test.cpp), and how each kind of answer or failure reads.
#include "alerts/push_post.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/loopback_server.h"
#include "support/untrusted_tls_server.h"
#include "text/code_page.h"

namespace korvane {
namespace {

using test::Fault;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

// Sends one POST to the path and query given in the target, carrying WeCom's text body for the
// test message.
TEST(PushPost, TestMessageRequest) {
    LoopbackServer server;
    ASSERT_TRUE(server.running());
    const PushTarget target{PushChannel::wecom, server.url("/cgi-bin/webhook/send?key=k1"), ""};
    const DeliveryResult result = send_test_message(target);
    // describe_delivery is printed on failure so that the reason shows.
    EXPECT_TRUE(result.delivered()) << describe_delivery(result);
    ASSERT_EQ(server.request_count(), 1u);
    const RecordedRequest r = server.last_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/cgi-bin/webhook/send?key=k1");
    EXPECT_EQ(r.body,
              "{\"msgtype\": \"text\", \"text\": {\"content\": "
              "\"【测试消息】提醒推送已接通，这个渠道所选的提醒将发到这里。\"}}");
}

// Every case passes the secret SECx, which the generic channel ignores and the signing robots use.
// The loopback server answers regardless, so the outcome follows only the reply's status and body.
TEST(PushPost, TestMessageResults) {
    const struct {
        const char* name;
        PushChannel channel;
        Reply reply;
        DeliveryOutcome outcome;
        const char* text;
    } cases[] = {
        {"generic delivered", PushChannel::generic, Reply::with_status(200, ""),
         DeliveryOutcome::delivered, "已送达"},
        {"robot delivered", PushChannel::dingtalk,
         Reply::with_status(200, "{\"errcode\":0,\"errmsg\":\"ok\"}"), DeliveryOutcome::delivered,
         "已送达"},
        {"server error", PushChannel::generic, Reply::with_status(503, "busy"),
         DeliveryOutcome::http_error, "HTTP 状态 503"},
        {"robot error", PushChannel::feishu,
         Reply::with_status(200, "{\"code\":19021,\"msg\":\"sign match fail\"}"),
         DeliveryOutcome::robot_error, "机器人错误 19021：sign match fail"},
        {"connection closed", PushChannel::wecom, Reply::failing(Fault::close_before_reply),
         DeliveryOutcome::transport_error, "发送失败：连接中断或服务器应答无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case returns that case's reply to whatever request arrives.
        LoopbackServer server([&](const RecordedRequest&) { return c.reply; });
        const DeliveryResult r = send_test_message({c.channel, server.url("/hook"), "SECx"});
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(describe_delivery(r), gbk(c.text));
    }
}

// Failures found before any answer all read as transport_error with their own text, except for a
// missing channel or address.
TEST(PushPost, TestMessageFailuresBeforeAnyAnswer) {
    // A port with nothing listening gives the connection-refused text.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
    // This TLS server's certificate is not trusted, so its case ends in the secure-connection
    // failure.
    test::UntrustedTlsServer untrusted;
    ASSERT_TRUE(untrusted.running());
    const struct {
        const char* name;
        PushTarget target;
        DeliveryOutcome outcome;
        const char* text;
    } cases[] = {
        {"nothing listens",
         {PushChannel::generic, closed + "/hook", ""},
         DeliveryOutcome::transport_error,
         "发送失败：无法连接（连接被拒绝或主机不可达）"},
        {"not a web address",
         {PushChannel::generic, "ftp://127.0.0.1/x", ""},
         DeliveryOutcome::transport_error,
         "发送失败：推送地址的协议不受支持（只能是 http:// 或 https://）"},
        {"a file",
         {PushChannel::generic, "file:///tmp/alerts.json", ""},
         DeliveryOutcome::transport_error,
         "发送失败：推送地址的协议不受支持（只能是 http:// 或 https://）"},
        {"not an address at all",
         {PushChannel::generic, "http://", ""},
         DeliveryOutcome::transport_error,
         "发送失败：推送地址无效"},
        {"untrusted certificate",
         {PushChannel::generic, untrusted.url("/hook"), ""},
         DeliveryOutcome::transport_error,
         "发送失败：安全连接失败（TLS 握手或证书验证失败）"},
        {"no channel",
         {PushChannel::none, closed, ""},
         DeliveryOutcome::not_configured,
         "未设置推送方式或推送地址"},
        {"no address",
         {PushChannel::wecom, "", ""},
         DeliveryOutcome::not_configured,
         "未设置推送方式或推送地址"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With channel none, the closed-port URL is never tried, so not_configured wins over a
        // connection failure, and an empty address does the same.
        const DeliveryResult r = send_test_message(c.target);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(describe_delivery(r), gbk(c.text));
    }
}

// The last argument, in milliseconds, bounds the whole exchange. With a server that never replies,
// 300 gives the timeout text.
TEST(PushPost, WholeExchangeHasADeadline) {
    LoopbackServer server(
        [](const RecordedRequest&) { return Reply::failing(Fault::never_reply); });
    // nullptr passes no stop flag.
    const DeliveryResult r = send_test_message({PushChannel::generic, server.url("/"), ""}, nullptr,
                                               system_alert_clock(), 300);
    EXPECT_EQ(r.outcome, DeliveryOutcome::transport_error);
    EXPECT_EQ(describe_delivery(r), gbk("发送失败：服务器响应超时"));
}

// The stopper waits up to 30 seconds until the server has recorded the request. Stop is therefore
// raised while the POST is in flight, and the result is stopped rather than a failure.
TEST(PushPost, StopEndsARequestInProgress) {
    LoopbackServer server(
        [](const RecordedRequest&) { return Reply::failing(Fault::never_reply); });
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        server.wait_for_requests(1, std::chrono::seconds(30));
        stop = true;
    });
    // Without the stop the request would wait ten minutes, far beyond the test's time limit.
    const DeliveryResult r = send_test_message({PushChannel::generic, server.url("/"), ""}, &stop,
                                               system_alert_clock(), 600000);
    // Joined before checking, so the thread never outlives the test's captures.
    stopper.join();
    EXPECT_EQ(r.outcome, DeliveryOutcome::stopped);
}

}  // namespace
}  // namespace korvane
