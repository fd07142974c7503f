// The JSON POST against loopback servers: what goes on the wire, the answer handed back
// whatever its status, and why no answer came.
#include "web/post_json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/loopback_server.h"
#include "support/untrusted_tls_server.h"

namespace korvane {
namespace {

using test::Fault;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

TransferLimits limits(long deadline_ms = 5000) {
    TransferLimits l;
    l.connect_ms = deadline_ms;
    l.deadline_ms = deadline_ms;
    return l;
}

TEST(PostJson, SendsTheBodyAsJsonAndHandsBackAnyAnswer) {
    const std::string body = "{\"text\": \"纯棉短袖\"}";
    const struct {
        const char* name;
        Reply reply;
        long status;
        const char* answer;
    } cases[] = {
        {"accepted", Reply::with_status(200, "{\"errcode\":0}"), 200, "{\"errcode\":0}"},
        {"server error", Reply::with_status(503, "busy"), 503, "busy"},
        // A webhook that moved is an answer too: the body never goes anywhere else.
        {"redirect not followed", Reply::redirect(302, "/elsewhere"), 302, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](const RecordedRequest&) { return c.reply; });
        const PostAnswer answer = post_json(server.url("/hook?key=k1"), body, limits(), nullptr);
        EXPECT_EQ(answer.error, TransferError::none);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.answer);
        ASSERT_EQ(server.request_count(), 1u);
        const RecordedRequest r = server.last_request();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/hook?key=k1");
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_FALSE(r.has_header("Expect"));
        EXPECT_EQ(r.header("Content-Length"), std::to_string(body.size()));
        EXPECT_EQ(r.body, body);
    }
}

TEST(PostJson, NoAnswerSaysWhy) {
    test::UntrustedTlsServer untrusted;
    ASSERT_TRUE(untrusted.running());
    LoopbackServer closing(
        [](const RecordedRequest&) { return Reply::failing(Fault::close_before_reply); });
    LoopbackServer silent(
        [](const RecordedRequest&) { return Reply::failing(Fault::never_reply); });
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
    // Only the silent server waits for the deadline; the others end as soon as their cause
    // shows, so a deadline far off keeps a slow handshake (a loaded machine, a sanitizer)
    // from passing for silence.
    const struct {
        const char* name;
        std::string url;
        TransferError error;
        long deadline_ms = 10000;
    } cases[] = {
        {"nothing listens", closed + "/hook", TransferError::cannot_connect},
        {"ftp", "ftp://127.0.0.1/hook", TransferError::unsupported_scheme},
        {"a file", "file:///tmp/alerts.json", TransferError::unsupported_scheme},
        {"not an address", "http://", TransferError::bad_url},
        {"untrusted certificate", untrusted.url("/hook"), TransferError::tls_failed},
        {"closed before answering", closing.url("/hook"), TransferError::broken},
        {"silent past the deadline", silent.url("/hook"), TransferError::timed_out, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PostAnswer answer = post_json(c.url, "{}", limits(c.deadline_ms), nullptr);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.body, "");
    }
    EXPECT_EQ(untrusted.request_count(), 0u);
}

TEST(PostJson, AStopRaisedBeforehandSendsNothing) {
    LoopbackServer server;
    const std::atomic<bool> stop{true};
    const PostAnswer answer = post_json(server.url("/hook"), "{}", limits(), &stop);
    EXPECT_EQ(answer.error, TransferError::stopped);
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace korvane
