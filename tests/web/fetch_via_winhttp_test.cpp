#include "web/fetch_via_winhttp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"
#include "text/code_page.h"
#include "web/curl_transfer.h"

namespace korvane {
namespace {

using test::Fault;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;
using Lines = std::vector<std::string>;

const Lines kDefaultLines = {
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
    "Accept: text/html, application/xhtml+xml, */*",
    "Accept-Encoding: gbk, GB2312",
    "Accept-Language: zh-cn",
    "Content-Type: application/x-www-form-urlencoded",
    "Cache-Control: no-cache",
};

Lines sent_lines(const RecordedRequest& request) {
    Lines lines = request.header_lines();
    if (!lines.empty()) lines.erase(lines.begin());  // Host
    return lines;
}

Lines defaults_without(size_t skipped) {
    Lines lines;
    for (size_t i = 0; i < kDefaultLines.size(); ++i) {
        if (i != skipped) lines.push_back(kDefaultLines[i]);
    }
    return lines;
}

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CountingPump final : public EventPump {
  public:
    int turns = 0;
    void process_pending_events() override { ++turns; }
};

TEST(FetchViaWinHttpHeaders, DefaultLinesAndTheCallersLines) {
    struct Case {
        const char* name;
        std::string headers;
        std::optional<std::string> cookies;  // nullopt: not supplied
        Lines expected;
    };
    const Case cases[] = {
        {"omitted", "", std::nullopt, kDefaultLines},
        {"lower-case user agent", "user-agent: X", std::nullopt,
         concat({"user-agent: X"}, defaults_without(0))},
        {"referer without a space", "Referer:http://r.localhost/a?b=1", std::nullopt,
         concat({"Referer:http://r.localhost/a?b=1"}, kDefaultLines)},
        {"own accept and cache control",
         "X-A: 1\r\nAccept: */*\r\nCache-Control: max-age=0",
         std::nullopt,
         {"X-A: 1", "Accept: */*", "Cache-Control: max-age=0", kDefaultLines[0], kDefaultLines[2],
          kDefaultLines[3], kDefaultLines[4]}},
        {"a lower-case content type is replaced by the default",
         "content-type: text/plain",
         std::nullopt,
         {kDefaultLines[4], kDefaultLines[0], kDefaultLines[1], kDefaultLines[2], kDefaultLines[3],
          kDefaultLines[5]}},
        {"supplied cookies go last", "", "a=1; b=2", concat(kDefaultLines, {"Cookie: a=1; b=2"})},
        {"the caller's cookie line wins", "cookie: z=9", "a=1",
         concat({"cookie: z=9"}, kDefaultLines)},
        {"supplied but empty cookies add nothing", "", "", kDefaultLines},
        {"a repeated name keeps the last value in the first place", "X-A: 1\r\nX-B: 2\r\nx-a: 3",
         std::nullopt, concat({"x-a: 3", "X-B: 2"}, kDefaultLines)},
    };
    LoopbackServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinHttpCall call;
        call.url = server.url("/h");
        call.headers = c.headers;
        Text cookies = c.cookies.value_or("");
        if (c.cookies) call.cookies = &cookies;
        Text status;
        call.status_text = &status;
        fetch_via_winhttp(call);
        EXPECT_EQ(status, "200 OK");
        EXPECT_EQ(sent_lines(server.last_request()), c.expected);
    }
}

TEST(FetchViaWinHttpRequest, ObjectNameFromTheUrl) {
    struct Case {
        const char* path;
        const char* target;
    };
    const Case cases[] = {
        {"", "/"},         {"?x=1", "/"},          {"/p/q.htm?id=1&b=2", "/p/q.htm?id=1&b=2"},
        {"/p#part", "/p"}, {"/a/../b", "/a/../b"},
    };
    LoopbackServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WinHttpCall call;
        call.url = "http://127.0.0.1:" + std::to_string(server.port()) + c.path;
        fetch_via_winhttp(call);
        EXPECT_EQ(server.last_request().target, c.target);
    }
}

TEST(FetchViaWinHttpRequest, MethodsAndBody) {
    struct Case {
        int method;
        const char* verb;
        std::string body;
    };
    const Case cases[] = {
        {0, "GET", ""}, {1, "POST", "a=1&b=2"}, {2, "HEAD", ""}, {3, "PUT", "put body"}};
    LoopbackServer server([](const RecordedRequest&) { return Reply::ok("answer"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        WinHttpCall call;
        call.url = server.url("/m");
        call.method = c.method;
        call.post_text = c.body;
        Text page = fetch_via_winhttp(call);
        RecordedRequest request = server.last_request();
        EXPECT_EQ(request.method, c.verb);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(page, c.method == 2 ? "" : "answer");
    }
}

TEST(FetchViaWinHttpRequest, ServerAndProxyCredentialsThroughAnHttpProxy) {
    LoopbackServer proxy;
    WinHttpCall call;
    call.url = "http://remote.localhost/item?id=3";
    call.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    call.user = "user";
    call.password = "pw";
    call.proxy_user = "proxy-user";
    call.proxy_password = "secret";
    Text status;
    call.status_text = &status;
    fetch_via_winhttp(call);
    EXPECT_EQ(status, "200 OK");
    RecordedRequest request = proxy.last_request();
    EXPECT_EQ(request.target, "http://remote.localhost/item?id=3");
    EXPECT_EQ(request.header("Authorization"), "Basic dXNlcjpwdw==");
    EXPECT_EQ(request.header("Proxy-Authorization"), "Basic cHJveHktdXNlcjpzZWNyZXQ=");
}

TEST(FetchViaWinHttpResponse, RedirectHeldBackGivesLocationAndTheBodyOfThe302) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::redirect(302, "http://next.localhost/p?a=1&et=X");
        reply.body = "<html>moved</html>";
        return reply;
    });
    WinHttpCall call;
    call.url = server.url("/short");
    call.no_redirect = true;
    Text location, status, headers;
    Bytes body;
    call.location = &location;
    call.status_text = &status;
    call.response_headers = &headers;
    call.body = &body;
    EXPECT_EQ(fetch_via_winhttp(call), "<html>moved</html>");
    EXPECT_EQ(location, "http://next.localhost/p?a=1&et=X");
    EXPECT_EQ(status, "302 Found");
    EXPECT_EQ(headers,
              "HTTP/1.1 302 Found\r\nLocation: http://next.localhost/p?a=1&et=X\r\n"
              "Content-Length: 18\r\n\r\n");
    EXPECT_EQ(body, "<html>moved</html>");
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(FetchViaWinHttpResponse, LocationLines) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string expected;
    };
    const Case cases[] = {
        {"lower case", {{"location", "/lower"}}, "/lower"},
        {"the last one wins", {{"Location", "/first"}, {"LOCATION", "/last"}}, "/last"},
        {"none keeps the caller's value", {{"X-Location", "/not-this"}}, "caller's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&c](const RecordedRequest&) {
            Reply reply;
            reply.status = 302;
            reply.headers = c.headers;
            return reply;
        });
        WinHttpCall call;
        call.url = server.url("/l");
        call.no_redirect = true;
        Text location = "caller's";
        call.location = &location;
        fetch_via_winhttp(call);
        EXPECT_EQ(location, c.expected);
    }
}

TEST(FetchViaWinHttpResponse, RedirectsFollowedWhenAllowed) {
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.target == "/a") return Reply::redirect(302, "/b");
        return Reply::ok("end");
    });
    WinHttpCall call;
    call.url = server.url("/a");
    Text location = "kept";
    Text status;
    call.location = &location;
    call.status_text = &status;
    EXPECT_EQ(fetch_via_winhttp(call), "end");
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(location, "kept");
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(FetchViaWinHttpResponse, CookiesOfTheAnswer) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::ok("c");
        reply.headers = {{"set-cookie", "sid=1; path=/"}, {"Set-Cookie", "t=2"}};
        return reply;
    });
    WinHttpCall call;
    call.url = server.url("/c");
    Text headers, new_cookies = "pre=0; ";
    call.response_headers = &headers;
    call.new_cookies = &new_cookies;
    fetch_via_winhttp(call);
    EXPECT_NE(headers.find("\r\nSet-Cookie: sid=1; path=/\r\nSet-Cookie: t=2\r\n"), Text::npos);
    EXPECT_EQ(new_cookies, "pre=0; sid=1; t=2");

    Text cookies = "old=1; t=0";
    new_cookies.clear();
    call.cookies = &cookies;
    fetch_via_winhttp(call);
    EXPECT_EQ(cookies, "sid=1; t=2; old=1");
    EXPECT_EQ(new_cookies, "sid=1;t=2");
    EXPECT_EQ(server.last_request().header("Cookie"), "old=1; t=0");
}

TEST(FetchViaWinHttpResponse, CharsetDeclaredInTheFirstKilobyte) {
    const std::string utf8_sales = "\xE6\x9C\x88\xE9\x94\x80";  // 月销 in UTF-8
    const std::string gbk_sales = "\xD4\xC2\xCF\xFA";           // 月销 in GBK
    struct Case {
        const char* name;
        std::string body;
        std::string page;
    };
    const std::string late =
        "<html>" + std::string(1100, ' ') + "<meta charset=utf-8>" + utf8_sales;
    const Case cases[] = {
        {"utf-8",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + utf8_sales,
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + gbk_sales},
        {"gbk", "<meta charset=\"gbk\">" + gbk_sales, "<meta charset=\"gbk\">" + gbk_sales},
        {"gb2312", "<META charset=gb2312>" + gbk_sales, "<META charset=gb2312>" + gbk_sales},
        {"GBK in capitals", "<meta charset=GBK>" + gbk_sales, "<meta charset=GBK>" + gbk_sales},
        {"beyond the first 1024 bytes", late, late},
        {"none", "plain " + utf8_sales, "plain " + utf8_sales},
        {"a zero byte ends the page", std::string("ab\0cd", 5), "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&c](const RecordedRequest&) { return Reply::ok(c.body); });
        WinHttpCall call;
        call.url = server.url("/page");
        Bytes body;
        call.body = &body;
        EXPECT_EQ(fetch_via_winhttp(call), c.page);
        EXPECT_EQ(body, c.body);
    }
}

TEST(FetchViaWinHttpFailures, ErrorTextsAndUntouchedOutputs) {
    struct Case {
        const char* name;
        std::string url;  // "{}" stands for the server's root
        int method;
        std::string headers;
        Reply reply;
        const char* error;
    };
    Reply garbage;
    garbage.fault = Fault::raw;
    garbage.raw = "nonsense\r\n\r\n";
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/";
    const Case cases[] = {
        {"empty URL", "", 0, "", {}, "701 解析URL地址失败!"},
        {"not http", "ftp://127.0.0.1/x", 0, "", {}, "701 解析URL地址失败!"},
        {"no host", "http:///x", 0, "", {}, "701 解析URL地址失败!"},
        {"bad port", "http://127.0.0.1:99999/", 0, "", {}, "701 解析URL地址失败!"},
        {"no scheme", "127.0.0.1/x", 0, "", {}, "701 解析URL地址失败!"},
        {"no verb", "{}", 7, "", {}, "704 创建WinHttp请求失败!"},
        {"header line without a colon", "{}", 0, "NoColon", {}, "710 设置协议头失败!"},
        {"header name with a space", "{}", 0, "Bad Name: 1", {}, "710 设置协议头失败!"},
        {"connection refused", refused, 0, "", {}, "711 发送请求失败!"},
        {"closed before answering", "{}", 0, "", Reply::failing(Fault::close_before_reply),
         "712 服务器未响应!"},
        {"not HTTP", "{}", 0, "", garbage, "712 服务器未响应!"},
        {"silent past the time-out", "{}", 0, "", Reply::failing(Fault::never_reply),
         "712 服务器未响应!"},
        {"redirect loop", "{}", 0, "", Reply::redirect(302, "/"), "712 服务器未响应!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&c](const RecordedRequest&) { return c.reply; });
        WinHttpCall call;
        call.url = c.url == "{}" ? server.url("/") : c.url;
        call.method = c.method;
        call.headers = c.headers;
        call.timeout_s = 1;
        Text location = "L", headers = "H", status, new_cookies = "N", cookies = "C";
        Bytes body = "B";
        call.location = &location;
        call.response_headers = &headers;
        call.status_text = &status;
        call.body = &body;
        call.new_cookies = &new_cookies;
        call.cookies = &cookies;
        CountingPump pump;
        call.events = &pump;
        EXPECT_EQ(fetch_via_winhttp(call), "");
        EXPECT_EQ(status, gbk(c.error));
        EXPECT_EQ(location, "L");
        EXPECT_EQ(headers, "H");
        EXPECT_EQ(body, "B");
        EXPECT_EQ(new_cookies, "N");
        EXPECT_EQ(cookies, "C");
        EXPECT_GE(pump.turns, 1) << "the window gets its turns while the call unwinds";
    }
}

TEST(FetchViaWinHttpFailures, BadCredentialsEndTheCallAtOnce) {
    LoopbackServer server;
    WinHttpCall call;
    call.url = server.url("/");
    call.user = std::string("u\0x", 3);
    call.password = "p";
    Text status;
    call.status_text = &status;
    CountingPump pump;
    call.events = &pump;
    EXPECT_EQ(fetch_via_winhttp(call), "");
    EXPECT_EQ(status, gbk("707 设置代理凭证失败!"));
    EXPECT_EQ(pump.turns, 0);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(FetchViaWinHttpFailures, BodyBrokenOffKeepsWhatWasRead) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::ok(std::string(4000, 'z'));
        reply.fault = Fault::close_mid_body;
        reply.partial_body = 1500;
        return reply;
    });
    WinHttpCall call;
    call.url = server.url("/");
    Text status;
    Bytes body;
    call.status_text = &status;
    call.body = &body;
    EXPECT_EQ(fetch_via_winhttp(call), std::string(1500, 'z'));
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(body.size(), 1500u);
}

TEST(FetchViaWinHttpResponse, WindowGetsATurnPerHeaderLine) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::ok("x");
        for (int i = 0; i < 20; ++i)
            reply.headers.emplace_back("X-" + std::to_string(i), "v");
        return reply;
    });
    WinHttpCall call;
    call.url = server.url("/");
    CountingPump pump;
    call.events = &pump;
    fetch_via_winhttp(call);
    EXPECT_GE(pump.turns, 22);  // status line, 20 lines, Content-Length
}

}  // namespace
}  // namespace korvane
