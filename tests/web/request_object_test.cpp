#include "web/request_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_server.h"
#include "web/curl_request_object.h"
#include "web/curl_transfer.h"

namespace korvane {
namespace {

using test::Fault;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;
using Lines = std::vector<std::string>;

std::string host_line(const LoopbackServer& server) {
    return "Host: 127.0.0.1:" + std::to_string(server.port());
}

// Opens, sends and returns the object, for the common straight request.
std::unique_ptr<RequestObject> get(const std::string& url) {
    auto object = make_request_object();
    EXPECT_TRUE(object->open("GET", url));
    object->send_text("");
    return object;
}

TEST(RequestObjectWire, HeadersGoOutInTheOrderSetAndNothingElseIsAdded) {
    LoopbackServer server;
    auto object = make_request_object();
    ASSERT_TRUE(object->open("GET", server.url("/a?b=1")));
    EXPECT_TRUE(object->set_request_header("X-Zeta", "1"));
    EXPECT_TRUE(object->set_request_header("accept-language", "zh-cn"));
    EXPECT_TRUE(object->set_request_header("X-Zeta", "2"));
    EXPECT_TRUE(object->set_request_header("X-Empty", ""));
    EXPECT_TRUE(object->set_request_header("Referer", "http://r.localhost/x"));
    ASSERT_TRUE(object->send_text(""));

    RecordedRequest request = server.last_request();
    EXPECT_EQ(request.head.substr(0, request.head.find("\r\n")), "GET /a?b=1 HTTP/1.1");
    EXPECT_EQ(request.header_lines(),
              (Lines{host_line(server), "X-Zeta: 1", "accept-language: zh-cn", "X-Zeta: 2",
                     "X-Empty:", "Referer: http://r.localhost/x"}));
    EXPECT_TRUE(request.body.empty());
}

TEST(RequestObjectWire, AcceptSetByTheCallerKeepsItsPlace) {
    LoopbackServer server;
    auto object = make_request_object();
    ASSERT_TRUE(object->open("GET", server.url()));
    object->set_request_header("X-First", "1");
    object->set_request_header("Accept", "*/*");
    ASSERT_TRUE(object->send_text(""));
    EXPECT_EQ(server.last_request().header_lines(),
              (Lines{host_line(server), "X-First: 1", "Accept: */*"}));
}

TEST(RequestObjectWire, VerbsAndBodies) {
    struct Case {
        const char* verb;
        bool as_bytes;
        std::string body;
        Lines extra_lines;  // after Host and X-Tag
    };
    const std::string binary("a\0b\xff", 4);
    const Case cases[] = {
        {"GET", false, "", {}},
        {"POST", false, "k=v&x=1", {"Content-Length: 7"}},
        {"POST", false, "", {"Content-Length: 0"}},
        {"POST", true, binary, {"Content-Length: 4"}},
        {"PUT", true, "data", {"Content-Length: 4"}},
        {"HEAD", false, "", {}},
    };
    LoopbackServer server([](const RecordedRequest&) { return Reply::ok("answer"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.body);
        auto object = make_request_object();
        ASSERT_TRUE(object->open(c.verb, server.url("/v")));
        object->set_request_header("X-Tag", "t");
        ASSERT_TRUE(c.as_bytes ? object->send_bytes(c.body) : object->send_text(c.body));
        RecordedRequest request = server.last_request();
        EXPECT_EQ(request.method, c.verb);
        EXPECT_EQ(request.body, c.body);
        Lines expected{host_line(server), "X-Tag: t"};
        expected.insert(expected.end(), c.extra_lines.begin(), c.extra_lines.end());
        EXPECT_EQ(request.header_lines(), expected);
        EXPECT_EQ(object->status(), 200);
        EXPECT_EQ(object->response_body(), std::string(c.verb) == "HEAD" ? "" : "answer");
    }
}

TEST(RequestObjectWire, ServerAndProxyCredentials) {
    LoopbackServer server;
    auto object = make_request_object();
    ASSERT_TRUE(
        object->set_proxy(kProxySettingNamed, "127.0.0.1:" + std::to_string(server.port())));
    ASSERT_TRUE(object->set_proxy_credentials("proxy-user", "secret", kCredentialsForProxy));
    ASSERT_TRUE(object->set_proxy_credentials("user", "pw", kCredentialsForServer));
    ASSERT_TRUE(object->open("GET", "http://remote.localhost/page?q=1"));
    ASSERT_TRUE(object->send_text(""));

    RecordedRequest request = server.last_request();
    EXPECT_EQ(request.target, "http://remote.localhost/page?q=1");
    EXPECT_EQ(request.header("Host"), "remote.localhost");
    EXPECT_EQ(request.header("Proxy-Authorization"), "Basic cHJveHktdXNlcjpzZWNyZXQ=");
    EXPECT_EQ(request.header("Authorization"), "Basic dXNlcjpwdw==");

    // Going direct again drops the proxy.
    ASSERT_TRUE(object->set_proxy(kProxySettingDirect, ""));
    ASSERT_TRUE(object->open("GET", server.url("/direct")));
    ASSERT_TRUE(object->send_text(""));
    EXPECT_EQ(server.last_request().target, "/direct");
}

TEST(RequestObjectWire, LocalhostNamesReachTheLoopbackServer) {
    LoopbackServer server([](const RecordedRequest& r) { return Reply::ok(r.header("Host")); });
    auto object = get(server.url_on("item.localhost", "/x"));
    EXPECT_EQ(object->status(), 200);
    EXPECT_EQ(object->response_body(), "item.localhost:" + std::to_string(server.port()));
}

TEST(RequestObjectWire, OpenStartsAFreshRequest) {
    LoopbackServer server;
    auto object = make_request_object();
    ASSERT_TRUE(object->open("GET", server.url("/1")));
    object->set_request_header("X-Old", "1");
    ASSERT_TRUE(object->send_text(""));
    ASSERT_TRUE(object->open("GET", server.url("/2")));
    ASSERT_TRUE(object->send_text(""));
    EXPECT_EQ(server.last_request().header_lines(), Lines{host_line(server)});
    // A send needs its own open.
    EXPECT_FALSE(object->send_text(""));
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(RequestObjectRefusals, RefusedCallsChangeNothing) {
    LoopbackServer server;
    auto object = make_request_object();
    EXPECT_FALSE(object->set_request_header("X-Before-Open", "1"));
    EXPECT_FALSE(object->send_text("")) << "send before open";
    EXPECT_FALSE(object->open("GET", server.url(), true)) << "asynchronous";
    EXPECT_FALSE(object->open("GET", "ftp://127.0.0.1/file"));
    EXPECT_FALSE(object->open("GET", "not a url"));
    EXPECT_FALSE(object->open("GET", ""));
    EXPECT_FALSE(object->open("", server.url()));
    EXPECT_FALSE(object->open("G T", server.url()));
    EXPECT_FALSE(object->set_option(99, 0));
    EXPECT_FALSE(object->set_timeouts(-2, 0, 0, 0));
    EXPECT_FALSE(object->set_proxy(3, "127.0.0.1:1"));
    EXPECT_FALSE(object->set_proxy(kProxySettingNamed, ""));
    EXPECT_FALSE(object->set_proxy_credentials("u", "p", 7));
    EXPECT_EQ(server.request_count(), 0u);

    ASSERT_TRUE(object->open("GET", server.url("/ok")));
    const std::pair<std::string, std::string> bad_headers[] = {
        {"", "empty name"}, {"Bad:Name", "1"},
        {"Bad Name", "1"},  {"X-Split", "1\r\nX-Injected: 1"},
        {"X-Lf", "1\n2"},   {std::string("X-\0", 3), "1"},
    };
    for (const auto& [name, value] : bad_headers) {
        EXPECT_FALSE(object->set_request_header(name, value)) << name;
    }
    EXPECT_TRUE(object->set_option(kOptionSslErrorIgnoreFlags, 0x3300));
    ASSERT_TRUE(object->send_text(""));
    EXPECT_EQ(server.last_request().header_lines(), Lines{host_line(server)});
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(RequestObjectResponse, StatusBodyAndHeaderLinesOfTheAnswer) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::ok("<html>body</html>");
        reply.status = 404;
        reply.reason = "Not Found";
        reply.headers = {{"Set-Cookie", "a=1; path=/"}, {"X-Info", "x"}, {"set-cookie", "b=2"}};
        return reply;
    });
    auto object = get(server.url());
    EXPECT_EQ(object->status(), 404);
    EXPECT_EQ(object->response_body(), "<html>body</html>");
    EXPECT_EQ(object->all_response_headers(),
              "Set-Cookie: a=1; path=/\r\nX-Info: x\r\nset-cookie: b=2\r\nContent-Length: 17");
}

TEST(RequestObjectResponse, RedirectsFollowedUnlessDisabled) {
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.target == "/start") {
            Reply reply = Reply::redirect(302, "/middle");
            reply.headers.emplace_back("Set-Cookie", "hop=1");
            reply.body = "moved";
            return reply;
        }
        if (r.target == "/middle") return Reply::redirect(301, "/end");
        Reply reply = Reply::ok("final");
        reply.headers = {{"X-End", "1"}};
        return reply;
    });
    auto followed = get(server.url("/start"));
    EXPECT_EQ(followed->status(), 200);
    EXPECT_EQ(followed->response_body(), "final");
    EXPECT_EQ(followed->all_response_headers(), "X-End: 1\r\nContent-Length: 5");
    EXPECT_EQ(server.request_count(), 3u);

    auto held = make_request_object();
    ASSERT_TRUE(held->open("GET", server.url("/start")));
    ASSERT_TRUE(held->set_option(kOptionEnableRedirects, 0));
    ASSERT_TRUE(held->send_text(""));
    EXPECT_EQ(held->status(), 302);
    EXPECT_EQ(held->response_body(), "moved");
    EXPECT_EQ(held->all_response_headers(),
              "Location: /middle\r\nSet-Cookie: hop=1\r\nContent-Length: 5");
    EXPECT_EQ(server.request_count(), 4u);
}

TEST(RequestObjectResponse, RedirectLoopEndsAfterTheBoundWithoutAResponse) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::redirect(302, "/again"); });
    auto object = make_request_object();
    ASSERT_TRUE(object->open("GET", server.url("/again")));
    EXPECT_FALSE(object->send_text(""));
    EXPECT_EQ(object->status(), 0);
    EXPECT_EQ(object->all_response_headers(), "");
    EXPECT_EQ(server.request_count(), static_cast<size_t>(kMaxRedirects + 1));
}

TEST(RequestObjectResponse, OversizeHeaderLineFailsTheRequest) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::ok("x");
        reply.headers = {{"X-Huge", std::string(kMaxHeaderLine + 10, 'h')}};
        return reply;
    });
    auto object = make_request_object();
    ASSERT_TRUE(object->open("GET", server.url()));
    EXPECT_FALSE(object->send_text(""));
    EXPECT_EQ(object->status(), 0);
    EXPECT_EQ(object->response_body(), "");
}

TEST(RequestObjectFailures, NoResponseLeavesEveryReadEmpty) {
    struct Case {
        const char* name;
        Reply reply;
    };
    Reply partial = Reply::ok(std::string(1000, 'p'));
    partial.fault = Fault::close_mid_body;
    partial.partial_body = 100;
    Reply garbage;
    garbage.fault = Fault::raw;
    garbage.raw = "this is not http\r\n\r\n";
    Reply silent = Reply::failing(Fault::never_reply);
    const Case cases[] = {
        {"closed before the answer", Reply::failing(Fault::close_before_reply)},
        {"closed in the middle of the body", partial},
        {"not an HTTP answer", garbage},
        {"silent past the receive time-out", silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&c](const RecordedRequest&) { return c.reply; });
        auto object = make_request_object();
        ASSERT_TRUE(object->set_timeouts(1000, 1000, 1000, 300));
        ASSERT_TRUE(object->open("GET", server.url()));
        EXPECT_FALSE(object->send_text(""));
        EXPECT_EQ(object->status(), 0);
        EXPECT_EQ(object->response_body(), "");
        EXPECT_EQ(object->all_response_headers(), "");
    }
}

TEST(RequestObjectFailures, RefusedConnection) {
    auto object = make_request_object();
    ASSERT_TRUE(object->set_timeouts(1000, 1000, 1000, 1000));
    ASSERT_TRUE(object->open(
        "GET", "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/"));
    EXPECT_FALSE(object->send_text(""));
    EXPECT_EQ(object->status(), 0);
}

TEST(RequestObjectSharing, FreshObjectsReuseOneKeptAliveConnection) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::ok("k"); });
    for (int i = 0; i < 5; ++i)
        get(server.url("/" + std::to_string(i)));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& r : requests)
        EXPECT_EQ(r.connection, requests.front().connection);
}

TEST(RequestObjectSharing, TwoThreadsAtOnce) {
    LoopbackServer server([](const RecordedRequest& r) { return Reply::ok("echo " + r.target); });
    std::atomic<int> wrong{0};
    auto worker = [&](char tag) {
        for (int i = 0; i < 200; ++i) {
            std::string path = "/" + std::string(1, tag) + std::to_string(i);
            auto object = get(server.url(path));
            if (object->status() != 200 || object->response_body() != "echo " + path) ++wrong;
        }
    };
    std::thread a(worker, 'a');
    std::thread b(worker, 'b');
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.request_count(), 400u);
    EXPECT_LE(server.connection_count(), 4u);
}

// The server ends cleanly whatever its clients are doing: half-way through a head, waiting out
// a delayed answer, or reading a slow endless stream.
TEST(LoopbackServerStop, DestructorDoesNotWaitForClients) {
    auto connect_to = [](int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    std::vector<int> clients;
    {
        LoopbackServer server([](const RecordedRequest& r) {
            Reply reply;
            if (r.target == "/slow") reply.delay = std::chrono::hours(1);
            if (r.target == "/stream") reply.stream_length = uint64_t{1} << 40;
            return reply;
        });
        auto send_text = [](int fd, std::string_view text) {
            EXPECT_EQ(::send(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        };
        int half = connect_to(server.port());
        send_text(half, "GET / HTTP/1.1\r\nHo");
        int slow = connect_to(server.port());
        send_text(slow, "GET /slow HTTP/1.1\r\n\r\n");
        int stream = connect_to(server.port());
        send_text(stream, "GET /stream HTTP/1.1\r\n\r\n");
        clients = {half, slow, stream};
        EXPECT_TRUE(server.wait_for_requests(2, std::chrono::seconds(2)));
    }
    for (int fd : clients)
        ::close(fd);
}

}  // namespace
}  // namespace korvane
