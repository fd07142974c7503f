// What every HTTP client of the program must do alike, run as one table over the clients:
// the request object, the request-object client and the direct client.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/tls_loopback_server.h"
#include "text/code_page.h"
#include "web/curl_transfer.h"
#include "web/fetch_via_request_object.h"
#include "web/fetch_via_winhttp.h"
#include "web/request_object.h"
#include "web/tls_trust.h"

namespace korvane {
namespace {

using test::CertificateOptions;
using test::Fault;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;
using test::TlsLoopbackServer;
using Clock = std::chrono::steady_clock;

struct Outcome {
    bool responded = false;  // by the client's own reading of its outputs
    int status = 0;          // 0 when the client reports none
    Bytes body;
    Text status_text;  // the direct client's status or error text
    Text headers;      // the response's header lines as the client hands them out
    TransferError error = TransferError::none;
};

struct Client {
    const char* name;
    // One GET of `url` with the client's time-outs in seconds, watching `stop`.
    std::function<Outcome(const std::string& url, int timeout_s, const std::atomic<bool>* stop)>
        get;
    // What the client reports when no response came.
    Text no_response_text;
    // What it reports when the request never went out (no connection, a refused certificate).
    Text not_sent_text;
};

Outcome through_request_object(const std::string& url, int timeout_s,
                               const std::atomic<bool>* stop) {
    Outcome out;
    auto object = make_request_object();
    const int ms = timeout_s * 1000;
    if (!object || !object->set_timeouts(ms, ms, ms, ms) || !object->open("GET", url)) return out;
    object->set_stop_flag(stop);
    out.responded = object->send_text("");
    out.status = object->status();
    out.body = object->response_body();
    out.headers = object->all_response_headers();
    out.error = object->last_error();
    return out;
}

Outcome through_request_object_client(const std::string& url, int timeout_s,
                                      const std::atomic<bool>* stop) {
    Outcome out;
    RequestObjectCall call;
    call.url = url;
    call.timeout_s = timeout_s;
    call.stop = stop;
    call.status = &out.status;
    call.error = &out.error;
    call.response_headers = &out.headers;
    out.body = fetch_via_request_object(call);
    out.responded = out.status != 0;
    return out;
}

Outcome through_direct_client(const std::string& url, int timeout_s,
                              const std::atomic<bool>* stop) {
    Outcome out;
    WinHttpCall call;
    call.url = url;
    call.timeout_s = timeout_s;
    call.stop = stop;
    call.body = &out.body;
    call.status_text = &out.status_text;
    call.response_headers = &out.headers;
    call.error = &out.error;
    fetch_via_winhttp(call);
    // Error texts are numbered from 700; a status line's text starts with its code.
    out.responded = !out.status_text.empty() && out.status_text[0] != '7';
    out.status = out.responded ? text_to_int(out.status_text.substr(0, 3)) : 0;
    return out;
}

void PrintTo(const Client& client, std::ostream* os) {
    *os << client.name;
}

const Client kClients[] = {
    {"RequestObject", through_request_object, "", ""},
    {"RequestObjectClient", through_request_object_client, "", ""},
    {"DirectClient", through_direct_client, gbk("712 服务器未响应!"), gbk("711 发送请求失败!")},
};

class HttpClientTest : public ::testing::TestWithParam<Client> {};

TEST_P(HttpClientTest, RaisedStopFlagEndsASilentWaitLongBeforeTheTimeOut) {
    LoopbackServer server(
        [](const RecordedRequest&) { return Reply::failing(Fault::never_reply); });
    std::atomic<bool> stop{false};
    // Raised once the request has reached the server, so the client is surely waiting.
    std::thread raiser([&] {
        server.wait_for_requests(1, std::chrono::seconds(10));
        stop = true;
    });
    const auto started = Clock::now();
    const Outcome out = GetParam().get(server.url("/wait"), 30, &stop);
    const auto waited = Clock::now() - started;
    raiser.join();
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_FALSE(out.responded);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.body, "");
    if (!GetParam().no_response_text.empty()) {
        EXPECT_EQ(out.status_text, GetParam().no_response_text);
    }
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the 30 s time-out ended it, not the flag";
}

TEST_P(HttpClientTest, AFlagRaisedBeforehandSendsNothing) {
    LoopbackServer server;
    const std::atomic<bool> stop{true};
    const Outcome out = GetParam().get(server.url("/"), 30, &stop);
    EXPECT_FALSE(out.responded);
    EXPECT_EQ(server.request_count(), 0u);
}

// A body that trickles in a byte every half second never lets the 1 s silence limit run out;
// the deadline of the whole request (4 × the time-out) ends it as a failed request.
TEST_P(HttpClientTest, ADeadlineEndsATricklingResponse) {
    LoopbackServer server([](const RecordedRequest&) {
        return Reply::trickling(std::string(100, 'x'), std::chrono::milliseconds(500));
    });
    const auto started = Clock::now();
    const Outcome out = GetParam().get(server.url("/slow"), 1, nullptr);
    const auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(3900));
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_LT(out.body.size(), 100u);
    if (GetParam().no_response_text.empty()) {
        EXPECT_FALSE(out.responded);
    } else {
        // The direct client keeps what was read and names the status line.
        EXPECT_EQ(out.status_text, "200 OK");
    }
}

// Only the first line of a header block is a status line, in any letter case as libcurl
// reads it; a header line that happens to start like one belongs to the response it is in.
TEST_P(HttpClientTest, StatusLinesAreTheFirstLineOfEachBlock) {
    const struct {
        const char* what;
        std::string raw;         // the answer to "/"
        std::string redirected;  // the answer to "/b"
        std::string headers;     // the final response's header lines
        std::string status_text;
    } cases[] = {
        {"a header line like a status line",
         "HTTP/1.1 200 OK\r\nX-Before: 1\r\nHTTP/1.1 204 Odd: line\r\nContent-Length: 2\r\n\r\nok",
         "", "X-Before: 1\r\nHTTP/1.1 204 Odd: line\r\nContent-Length: 2", "200 OK"},
        {"a lower-case status line after a redirect",
         "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 5\r\n\r\nmoved",
         "http/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "Content-Length: 2", "200 OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server([&c](const RecordedRequest& request) {
            Reply reply;
            reply.fault = Fault::raw;
            reply.raw = request.target == "/b" ? c.redirected : c.raw;
            return reply;
        });
        const Outcome out = GetParam().get(server.url("/"), 5, nullptr);
        EXPECT_TRUE(out.responded);
        EXPECT_EQ(out.status, 200);
        EXPECT_EQ(out.body, "ok");
        if (GetParam().no_response_text.empty()) {
            EXPECT_EQ(out.headers, c.headers);
        } else {
            // The direct client's head: the status line, the header lines, a blank line.
            const size_t end = out.headers.find("\r\n");
            EXPECT_EQ(out.headers.substr(end), "\r\n" + c.headers + "\r\n\r\n");
            EXPECT_EQ(out.status_text, c.status_text);
        }
    }
}

// libcurl before 8.1 keeps a pointer to the last header it stored for a handle's previous
// transfer after freeing it, and writes through it when the next response's first header
// line is folded (starts with a blank). Requests in a row, which reuse pooled transfers,
// must survive that: a plain build aborts on the double free that follows, AddressSanitizer
// on the write. libcurl 7.88 refuses such a response on a new handle, later ones take it.
TEST_P(HttpClientTest, AFoldedFirstHeaderLineAfterAnEarlierRequest) {
    LoopbackServer server([](const RecordedRequest& request) {
        Reply reply;
        if (request.target == "/folded") {
            reply.fault = Fault::raw;
            reply.raw = "HTTP/1.1 200 OK\r\n  folded: value\r\nContent-Length: 2\r\n\r\nok";
        } else {
            reply.headers.emplace_back("X-Stored", "some header value");
            reply.body = "first";
        }
        return reply;
    });
    for (const char* path : {"/", "/folded", "/", "/folded", "/"}) {
        SCOPED_TRACE(path);
        const Outcome out = GetParam().get(server.url(path), 5, nullptr);
        if (std::string(path) == "/") {
            EXPECT_TRUE(out.responded);
            EXPECT_EQ(out.status, 200);
            EXPECT_EQ(out.body, "first");
        } else if (out.responded) {
            EXPECT_EQ(out.status, 200);
            EXPECT_EQ(out.body, "ok");
        } else {
            EXPECT_EQ(out.status, 0);
            EXPECT_EQ(out.error, TransferError::broken);
        }
    }
}

TEST_P(HttpClientTest, BodyAboveTheBoundIsCut) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply;
        reply.stream_length = kMaxResponseBody + (4u << 20);
        reply.fill = [](uint64_t offset, char* out, size_t n) {
            for (size_t i = 0; i < n; ++i)
                out[i] = static_cast<char>('a' + (offset + i) % 26);
        };
        return reply;
    });
    const Outcome out = GetParam().get(server.url("/huge"), 30, nullptr);
    EXPECT_TRUE(out.responded);
    EXPECT_EQ(out.status, 200);
    ASSERT_EQ(out.body.size(), kMaxResponseBody);
    EXPECT_EQ(out.body.substr(0, 3), "abc");
    EXPECT_EQ(out.body.back(), static_cast<char>('a' + (kMaxResponseBody - 1) % 26));
}

// Trusts a test's certificate authority for the requests of one scope.
class TrustedAuthority {
  public:
    explicit TrustedAuthority(const std::string& ca_file) { set_extra_ca_file(ca_file); }
    ~TrustedAuthority() { set_extra_ca_file({}); }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;
};

struct TlsCase {
    const char* what;
    CertificateOptions certificate;
    bool trusted;      // the certificate's authority is given to the clients
    const char* host;  // the name asked for; the certificate holds localhost and 127.0.0.1
    bool accepted;
};

// Without the test's authority the clients trust only the system's, which know nothing of
// a certificate made a moment ago.
const TlsCase kTlsCases[] = {
    {"self-signed, not trusted", {.self_signed = true}, false, "127.0.0.1", false},
    {"self-signed and trusted", {.self_signed = true}, true, "127.0.0.1", true},
    {"authority not trusted", {}, false, "localhost", false},
    {"authority trusted", {}, true, "localhost", true},
    {"name not on the certificate", {}, true, "other.localhost", false},
    {"expired", {.expired = true}, true, "127.0.0.1", false},
};

// A refused certificate ends the request before it is sent, and the client reports it as
// it reports any request that got no response.
TEST_P(HttpClientTest, HttpsNeedsACertificateTheClientTrusts) {
    test::TempDir dir("tls");
    int n = 0;
    for (const TlsCase& c : kTlsCases) {
        SCOPED_TRACE(c.what);
        const auto case_dir = dir.path() / std::to_string(++n);
        std::filesystem::create_directories(case_dir);
        const auto certificates = test::make_test_certificates(case_dir, c.certificate);
        ASSERT_TRUE(certificates);
        TlsLoopbackServer server(certificates->cert_file, certificates->key_file, "secure page");
        ASSERT_TRUE(server.running());
        TrustedAuthority trust(c.trusted ? certificates->ca_file : std::string());

        const Outcome out = GetParam().get(server.url_on(c.host, "/page"), 5, nullptr);
        if (c.accepted) {
            EXPECT_TRUE(out.responded);
            EXPECT_EQ(out.status, 200);
            EXPECT_EQ(out.body, "secure page");
            EXPECT_EQ(out.error, TransferError::none);
            EXPECT_EQ(server.request_count(), 1u);
        } else {
            EXPECT_FALSE(out.responded);
            EXPECT_EQ(out.status, 0);
            EXPECT_EQ(out.body, "");
            EXPECT_EQ(out.error, TransferError::tls_failed);
            EXPECT_EQ(out.status_text, GetParam().not_sent_text);
            EXPECT_EQ(server.request_count(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, HttpClientTest, ::testing::ValuesIn(kClients),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
