// Tests of the console's HTTP server over loopback sockets: answers, limits, time bounds,
// event streams, stopping and TLS.
#include "console/http_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

Ms since(Clock::time_point start) {
    return std::chrono::duration_cast<Ms>(Clock::now() - start);
}

// Polls `done` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, Ms limit = 5000ms) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

struct RawResponse {
    int status = 0;
    std::string head;
    std::string body;

    std::string header(const std::string& name) const {
        std::istringstream lines(head);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos || colon != name.size()) continue;
            if (strncasecmp(line.c_str(), name.c_str(), name.size()) != 0) continue;
            std::string value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' '))
                value.erase(0, 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
                value.pop_back();
            return value;
        }
        return {};
    }
};

// A client on a plain socket, so a test controls every byte and every pause.
class RawClient {
  public:
    explicit RawClient(uint16_t port, const std::string& host = "127.0.0.1",
                       int receive_buffer = 0) {
        sockaddr_storage address{};
        socklen_t length = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        int family = AF_INET;
        if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            length = sizeof(sockaddr_in);
        } else {
            family = AF_INET6;
            inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            length = sizeof(sockaddr_in6);
        }
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool send_text(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            text.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Reads what arrives within `limit`; false on end of stream or timeout with nothing.
    bool read_some(Ms limit) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
        char buffer[16384];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        received.append(buffer, static_cast<size_t>(n));
        return true;
    }

    bool read_until(std::string_view text, Ms limit = 5000ms) {
        const auto end = Clock::now() + limit;
        while (received.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<Ms>(end - Clock::now());
            if (left <= 0ms || ended_ || !read_some(left)) return received.find(text) != npos;
        }
        return true;
    }

    // One response with a Content-Length body; taken out of `received`.
    std::optional<RawResponse> read_response(Ms limit = 5000ms) {
        const auto end = Clock::now() + limit;
        if (!read_until("\r\n\r\n", limit)) return std::nullopt;
        RawResponse r;
        const size_t head_end = received.find("\r\n\r\n") + 4;
        r.head = received.substr(0, head_end);
        if (r.head.size() > 12) r.status = std::atoi(r.head.c_str() + 9);
        const std::string length = r.header("Content-Length");
        const size_t body_size = length.empty() ? 0 : std::stoul(length);
        while (received.size() < head_end + body_size) {
            const auto left = std::chrono::duration_cast<Ms>(end - Clock::now());
            if (left <= 0ms || !read_some(left)) return std::nullopt;
        }
        r.body = received.substr(head_end, body_size);
        received.erase(0, head_end + body_size);
        return r;
    }

    // True when the server ends the connection within `limit`.
    bool wait_closed(Ms limit) {
        const auto end = Clock::now() + limit;
        while (!ended_) {
            const auto left = std::chrono::duration_cast<Ms>(end - Clock::now());
            if (left <= 0ms) return false;
            read_some(left);
        }
        return true;
    }

    std::string received;

  private:
    static constexpr size_t npos = std::string::npos;
    int fd_ = -1;
    bool ended_ = false;
};

std::string get_request(const std::string& target, const std::string& extra = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n";
}

HttpResponse text_response(std::string body, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.content_type = "text/plain; charset=utf-8";
    r.body = std::move(body);
    return r;
}

// Exchanges and streams the handler kept, for a test to answer or feed later.
struct Kept {
    std::mutex mu;
    std::vector<std::shared_ptr<HttpExchange>> exchanges;
    std::vector<std::shared_ptr<EventStream>> streams;
    std::atomic<int> refused_streams{0};
    std::atomic<int> calls{0};

    size_t exchange_count() {
        std::lock_guard lock(mu);
        return exchanges.size();
    }
    size_t stream_count() {
        std::lock_guard lock(mu);
        return streams.size();
    }
    std::shared_ptr<EventStream> stream(size_t i) {
        std::lock_guard lock(mu);
        return i < streams.size() ? streams[i] : nullptr;
    }
};

// Answers "/events" with a stream, keeps "/wait" unanswered, and echoes the path otherwise.
HttpHandler keeping_handler(Kept& kept) {
    return [&kept](std::shared_ptr<HttpExchange> exchange) {
        ++kept.calls;
        const std::string path = exchange->request().path;
        if (path == "/events") {
            auto stream = exchange->stream({{"Cache-Control", "no-store"}});
            std::lock_guard lock(kept.mu);
            if (stream)
                kept.streams.push_back(stream);
            else
                ++kept.refused_streams;
        } else if (path == "/wait") {
            std::lock_guard lock(kept.mu);
            kept.exchanges.push_back(exchange);
        } else {
            exchange->respond(text_response("ok " + path));
        }
    };
}

TEST(HttpServerTest, RequestArrivesWholeAndAnswerGoesBack) {
    std::mutex mu;
    std::optional<HttpRequest> seen;
    HttpServer server;
    ASSERT_TRUE(server.start({}, [&](std::shared_ptr<HttpExchange> exchange) {
        {
            std::lock_guard lock(mu);
            seen = exchange->request();
        }
        HttpResponse r = text_response("done", 201);
        r.headers = {{"X-Reply", "yes"}, {"Set-Cookie", "a=1"}};
        exchange->respond(r);
    })) << server.error();
    ASSERT_NE(server.port(), 0);

    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    client.send_text(
        "POST /a%20b/c?x=1&y=%E4%B8%AD&flag HTTP/1.1\r\nHost: localhost\r\n"
        "X-Custom-Name: Value 1\r\nContent-Length: 5\r\n\r\nhello");
    const auto response = client.read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, "done");
    EXPECT_EQ(response->header("X-Reply"), "yes");
    EXPECT_EQ(response->header("Set-Cookie"), "a=1");
    EXPECT_EQ(response->header("Content-Type"), "text/plain; charset=utf-8");

    std::lock_guard lock(mu);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->path, "/a b/c");
    const HttpFields args{{"x", "1"}, {"y", "中"}, {"flag", ""}};
    EXPECT_EQ(seen->args, args);
    EXPECT_EQ(seen->arg("y"), "中");
    EXPECT_EQ(seen->arg("Y"), std::nullopt);
    EXPECT_EQ(seen->header("X-CUSTOM-NAME"), "Value 1");
    EXPECT_EQ(seen->header("missing"), std::nullopt);
    for (const auto& [name, value] : seen->headers)
        EXPECT_EQ(name, [&] {
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(c));
            return lower;
        }());
    EXPECT_EQ(seen->body, "hello");
    EXPECT_EQ(seen->peer, "127.0.0.1");
    EXPECT_FALSE(seen->tls);
}

TEST(HttpServerTest, LaterAnswerFromAnotherThreadWhileOthersAreServed) {
    Kept kept;
    HttpServer server;
    ASSERT_TRUE(server.start({}, keeping_handler(kept))) << server.error();

    RawClient slow(server.port());
    const auto asked = Clock::now();
    slow.send_text(get_request("/wait"));
    ASSERT_TRUE(eventually([&] { return kept.exchange_count() == 1; }));
    std::thread answerer([&] {
        std::this_thread::sleep_for(200ms);
        std::lock_guard lock(kept.mu);
        kept.exchanges[0]->respond(text_response("late"));
    });

    // The parked request holds no thread: others are answered meanwhile.
    for (int i = 0; i < 3; ++i) {
        RawClient fast(server.port());
        fast.send_text(get_request("/fast"));
        const auto r = fast.read_response(1000ms);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "ok /fast");
    }
    EXPECT_LT(since(asked), 200ms) << "the quick requests waited for the slow one";

    const auto late = slow.read_response();
    answerer.join();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->body, "late");
    EXPECT_GE(since(asked), 200ms);

    // Answers after the first are ignored.
    std::lock_guard lock(kept.mu);
    kept.exchanges[0]->respond(text_response("again"));
    EXPECT_EQ(kept.exchanges[0]->stream({}), nullptr);
}

TEST(HttpServerTest, HandlerThatThrowsOrDropsTheExchangeGives500) {
    HttpServer server;
    ASSERT_TRUE(server.start({}, [](std::shared_ptr<HttpExchange> exchange) {
        if (exchange->request().path == "/throw") throw std::runtime_error("boom");
        if (exchange->request().path == "/ok") exchange->respond(text_response("fine"));
        // "/drop": the exchange is let go unanswered
    }));
    for (const char* path : {"/throw", "/drop", "/ok"}) {
        SCOPED_TRACE(path);
        RawClient client(server.port());
        client.send_text(get_request(path));
        const auto r = client.read_response();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, std::string(path) == "/ok" ? 200 : 500);
    }
}

std::string chunked(size_t total, size_t piece) {
    std::string out;
    for (size_t sent = 0; sent < total; sent += piece) {
        const size_t n = std::min(piece, total - sent);
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
        out += size_line + std::string(n, 'b') + "\r\n";
    }
    return out + "0\r\n\r\n";
}

TEST(HttpServerTest, BodyLimit) {
    constexpr size_t limit = 64 * 1024;
    struct Case {
        const char* name;
        std::string head;
        std::string body;  // sent only after the head's answer did not come early
        bool answered_early;
        int status;
        size_t body_seen;
        bool json_error;  // false where MHD refuses the head itself, with its own page
    };
    const std::string post = "POST /upload HTTP/1.1\r\nHost: localhost\r\n";
    const std::string chunked_head = post + "Transfer-Encoding: chunked\r\n\r\n";
    const Case cases[] = {
        {"declared length over the limit", post + "Content-Length: 65537\r\n\r\n", "", true, 413, 0,
         true},
        {"declared length beyond any number",
         post + "Content-Length: 99999999999999999999999\r\n\r\n", "", true, 413, 0, false},
        {"chunked body growing over the limit", chunked_head, chunked(limit + 1, 4096), false, 413,
         0, true},
        {"exactly the limit", post + "Content-Length: 65536\r\n\r\n", std::string(limit, 'a'),
         false, 200, limit, false},
        {"chunked body of exactly the limit", chunked_head, chunked(limit, 5000), false, 200, limit,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> calls{0};
        std::atomic<size_t> body_seen{0};
        HttpServer server;
        ASSERT_TRUE(server.start({}, [&](std::shared_ptr<HttpExchange> exchange) {
            ++calls;
            body_seen = exchange->request().body.size();
            exchange->respond(text_response("stored"));
        }));
        RawClient client(server.port());
        client.send_text(c.head);
        std::optional<RawResponse> r;
        if (c.answered_early) {
            r = client.read_response(2000ms);
        } else {
            client.send_text(c.body);
            r = client.read_response(5000ms);
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(calls.load(), c.status == 200 ? 1 : 0);
        EXPECT_EQ(body_seen.load(), c.body_seen);
        if (c.json_error) {
            const auto json = nlohmann::json::parse(r->body, nullptr, false);
            ASSERT_FALSE(json.is_discarded()) << r->body;
            EXPECT_NE(json.value("error", "").find("64 KiB"), std::string::npos) << r->body;
        }
    }
}

TEST(HttpServerTest, KeptAliveConnectionServesSeveralRequests) {
    Kept kept;
    HttpServer server;
    ASSERT_TRUE(server.start({}, keeping_handler(kept)));
    RawClient client(server.port());
    for (const char* path : {"/one", "/two", "/three"}) {
        client.send_text(get_request(path));
        const auto r = client.read_response();
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->body, std::string("ok ") + path);
    }
    EXPECT_EQ(kept.calls.load(), 3);
    EXPECT_EQ(server.connections(), 1);
}

// Sends `text` a byte at a time with `pause` between, until the server closes; the time to
// the close.
std::optional<Ms> trickle_until_closed(RawClient& client, const std::string& text, Ms pause,
                                       Ms limit) {
    const auto start = Clock::now();
    for (size_t i = 0; since(start) < limit; ++i) {
        if (!client.send_text(text.substr(i % text.size(), 1))) return since(start);
        if (client.wait_closed(pause)) return since(start);
    }
    return std::nullopt;
}

TEST(HttpServerTest, RequestAndIdleTimeBounds) {
    HttpServerOptions options;
    options.request_seconds = 2;
    options.idle_seconds = 4;
    Kept kept;
    HttpServer server;
    ASSERT_TRUE(server.start(options, keeping_handler(kept)));
    const std::string endless = "GET /never HTTP/1.1\r\nX-Slow: " + std::string(4000, 'z');
    // A stream and a request waiting for its answer outlast both bounds.
    RawClient streaming(server.port()), waiting(server.port());
    streaming.send_text(get_request("/events"));
    waiting.send_text(get_request("/wait"));
    ASSERT_TRUE(eventually([&] { return kept.stream_count() == 1 && kept.exchange_count() == 1; }));

    {
        SCOPED_TRACE("a new connection that sends nothing");
        RawClient client(server.port());
        const auto start = Clock::now();
        EXPECT_TRUE(client.wait_closed(5000ms));
        EXPECT_GE(since(start), 1800ms);
        EXPECT_LE(since(start), 3500ms);
    }
    {
        SCOPED_TRACE("a new connection trickling a request");
        RawClient client(server.port());
        const auto closed = trickle_until_closed(client, endless, 200ms, 6000ms);
        ASSERT_TRUE(closed);
        EXPECT_GE(*closed, 1800ms);
        EXPECT_LE(*closed, 3500ms);
    }
    {
        SCOPED_TRACE("a kept-alive connection idles past the request bound, up to the idle one");
        RawClient client(server.port());
        client.send_text(get_request("/first"));
        ASSERT_TRUE(client.read_response());
        EXPECT_FALSE(client.wait_closed(3000ms));
        client.send_text(get_request("/second"));
        const auto r = client.read_response();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "ok /second");
        const auto answered = Clock::now();
        EXPECT_TRUE(client.wait_closed(6000ms));
        EXPECT_GE(since(answered), 3800ms);
        EXPECT_LE(since(answered), 5500ms);
    }
    {
        SCOPED_TRACE("a kept-alive connection trickling its next request");
        RawClient client(server.port());
        client.send_text(get_request("/first"));
        ASSERT_TRUE(client.read_response());
        client.send_text("GET /next HTTP/1.1\r\n");
        const auto closed = trickle_until_closed(client, "X-Slow: " + endless, 200ms, 6000ms);
        ASSERT_TRUE(closed);
        EXPECT_GE(*closed, 1800ms);
        EXPECT_LE(*closed, 3500ms);
    }
    EXPECT_EQ(kept.calls.load(), 5);
    ASSERT_TRUE(kept.stream(0)->send("data: still here\n\n"));
    EXPECT_TRUE(streaming.read_until("data: still here\n\n"));
    {
        std::lock_guard lock(kept.mu);
        kept.exchanges[0]->respond(text_response("at last"));
    }
    const auto late = waiting.read_response();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->body, "at last");
}

TEST(HttpServerTest, RequestTrickledOneByteASecondIsCutAtTheDefaultBound) {
    Kept kept;
    HttpServer server;
    ASSERT_TRUE(server.start({}, keeping_handler(kept)));
    RawClient client(server.port());
    const auto closed = trickle_until_closed(
        client, "GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + std::string(100, 'z'), 1000ms,
        20000ms);
    ASSERT_TRUE(closed);
    EXPECT_GE(*closed, 9500ms);
    EXPECT_LE(*closed, 12000ms);
    EXPECT_EQ(kept.calls.load(), 0);
}

TEST(HttpServerTest, ConnectionLimitHoldsUnderAFloodOfIdleConnections) {
    HttpServerOptions options;
    options.request_seconds = 2;
    Kept kept;
    HttpServer server;
    ASSERT_TRUE(server.start(options, keeping_handler(kept)));

    std::atomic<bool> flooding{true};
    std::atomic<int> most{0};
    std::thread watcher([&] {
        while (flooding) {
            most = std::max(most.load(), server.connections());
            std::this_thread::sleep_for(2ms);
        }
    });
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    // Every idle connection is ended by the server, none by the client.
    const auto start = Clock::now();
    for (auto& client : idle)
        EXPECT_TRUE(client->wait_closed(20000ms - since(start)));
    const Ms all_closed = since(start);
    flooding = false;
    watcher.join();
    EXPECT_LE(most.load(), 64);
    EXPECT_GE(most.load(), 60) << "the flood never filled the server";
    EXPECT_LE(all_closed, 15000ms);

    RawClient normal(server.port());
    normal.send_text(get_request("/after"));
    const auto r = normal.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "ok /after");
}

TEST(HttpServerTest, ConnectionsPerAddressAreLimited) {
    HttpServerOptions options;
    options.max_connections_per_ip = 2;
    Kept kept;
    HttpServer server;
    ASSERT_TRUE(server.start(options, keeping_handler(kept)));
    RawClient first(server.port()), second(server.port());
    ASSERT_TRUE(eventually([&] { return server.connections() == 2; }));
    RawClient third(server.port());
    EXPECT_TRUE(third.wait_closed(2000ms));
    for (RawClient* client : {&first, &second}) {
        client->send_text(get_request("/x"));
        EXPECT_TRUE(client->read_response());
    }
}

TEST(HttpServerTest, EventStreamCarriesChunksInOrderPingsAndSeesTheClientLeave) {
    HttpServerOptions options;
    options.stream_ping_seconds = 1;
    Kept kept;
    HttpServer server;
    ASSERT_TRUE(server.start(options, keeping_handler(kept)));
    RawClient client(server.port());
    client.send_text(get_request("/events"));
    ASSERT_TRUE(client.read_until("\r\n\r\n"));
    EXPECT_NE(client.received.find("HTTP/1.1 200"), std::string::npos) << client.received;
    EXPECT_NE(client.received.find("text/event-stream"), std::string::npos);
    EXPECT_NE(client.received.find("Cache-Control: no-store"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return kept.stream_count() == 1; }));
    auto stream = kept.stream(0);
    EXPECT_EQ(server.streams(), 1);

    std::thread producer([stream] {
        for (int i = 1; i <= 50; ++i)
            EXPECT_TRUE(stream->send("data: " + std::to_string(i) + "\n\n"));
    });
    producer.join();
    ASSERT_TRUE(client.read_until("data: 50\n\n"));
    size_t at = 0;
    for (int i = 1; i <= 50; ++i) {
        const size_t next = client.received.find("data: " + std::to_string(i) + "\n\n", at);
        ASSERT_NE(next, std::string::npos) << i;
        at = next;
    }
    EXPECT_EQ(client.received.find(": ping\n\n"), std::string::npos);
    ASSERT_TRUE(client.read_until(": ping\n\n", 3000ms));

    client.close();
    EXPECT_TRUE(eventually([&] { return !stream->open(); }, 800ms));
    EXPECT_FALSE(stream->send("data: late\n\n"));
    EXPECT_TRUE(eventually([&] { return server.streams() == 0; }));
}

TEST(HttpServerTest, StreamsBeyondTheLimitAreRefusedWith503) {
    Kept kept;
    HttpServer server;
    ASSERT_TRUE(server.start({}, keeping_handler(kept)));
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.port()));
        clients.back()->send_text(get_request("/events"));
        ASSERT_TRUE(clients.back()->read_until("\r\n\r\n")) << i;
    }
    EXPECT_EQ(server.streams(), 32);

    RawClient extra(server.port());
    extra.send_text(get_request("/events"));
    const auto refused = extra.read_response();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_FALSE(nlohmann::json::parse(refused->body, nullptr, false).is_discarded());
    EXPECT_EQ(kept.refused_streams.load(), 1);

    // A place freed by a client that left is given again.
    clients[0]->close();
    ASSERT_TRUE(eventually([&] { return server.streams() == 31; }));
    RawClient again(server.port());
    again.send_text(get_request("/events"));
    ASSERT_TRUE(again.read_until("\r\n\r\n"));
    EXPECT_NE(again.received.find("HTTP/1.1 200"), std::string::npos);
    EXPECT_EQ(server.streams(), 32);
}

TEST(HttpServerTest, ClientThatNeverReadsIsDroppedWithoutBlockingTheProducer) {
    HttpServerOptions options;
    options.stream_queue_bytes = 64 * 1024;
    Kept kept;
    HttpServer server;
    ASSERT_TRUE(server.start(options, keeping_handler(kept)));
    RawClient client(server.port(), "127.0.0.1", 4096);
    client.send_text(get_request("/events"));
    ASSERT_TRUE(client.read_until("\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return kept.stream_count() == 1; }));
    auto stream = kept.stream(0);

    const std::string chunk = "data: " + std::string(4000, 'x') + "\n\n";
    Ms slowest{0};
    bool dropped = false;
    const auto start = Clock::now();
    while (since(start) < 15000ms) {
        const auto before = Clock::now();
        const bool sent = stream->send(chunk);
        slowest = std::max(slowest, since(before));
        if (!sent) {
            dropped = true;
            break;
        }
    }
    EXPECT_TRUE(dropped);
    EXPECT_LT(slowest, 100ms);
    EXPECT_FALSE(stream->open());
    EXPECT_FALSE(stream->send("data: more\n\n"));
    EXPECT_TRUE(eventually([&] { return server.streams() == 0; }));
}

TEST(HttpServerTest, StopReturnsPromptlyWithParkedExchangesAndOpenStreams) {
    Kept kept;
    auto server = std::make_unique<HttpServer>();
    ASSERT_TRUE(server->start({}, keeping_handler(kept)));
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const char* path : {"/wait", "/wait", "/wait", "/events", "/events"}) {
        clients.push_back(std::make_unique<RawClient>(server->port()));
        clients.back()->send_text(get_request(path));
    }
    ASSERT_TRUE(eventually([&] { return kept.exchange_count() == 3 && kept.stream_count() == 2; }));
    ASSERT_TRUE(kept.stream(0)->send("data: before\n\n"));

    const auto start = Clock::now();
    server->stop();
    EXPECT_LT(since(start), 2000ms);
    EXPECT_FALSE(server->running());
    for (auto& client : clients)
        EXPECT_TRUE(client->wait_closed(2000ms));

    // Answers after the stop, even after the server is gone, are dropped.
    server.reset();
    std::lock_guard lock(kept.mu);
    for (auto& exchange : kept.exchanges)
        exchange->respond(text_response("too late"));
    for (auto& stream : kept.streams) {
        EXPECT_FALSE(stream->open());
        EXPECT_FALSE(stream->send("data: after\n\n"));
        stream->close();
    }
}

TEST(HttpServerTest, ProducersAnswersAndLeavingClientsRaceWithStop) {
    Kept kept;
    HttpServer server;
    ASSERT_TRUE(server.start({}, keeping_handler(kept)));
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.port()));
        clients.back()->send_text(get_request(i % 2 == 0 ? "/events" : "/wait"));
    }
    ASSERT_TRUE(eventually([&] { return kept.stream_count() == 4 && kept.exchange_count() == 4; }));

    std::atomic<bool> go{true};
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&] {
            while (go)
                for (size_t i = 0; i < 4; ++i)
                    kept.stream(i)->send("data: x\n\n");
        });
    std::thread answerer([&] {
        std::this_thread::sleep_for(20ms);
        std::lock_guard lock(kept.mu);
        for (auto& exchange : kept.exchanges)
            exchange->respond(text_response("raced"));
    });
    // Clients leave while chunks and answers fly, and the server stops under them.
    std::this_thread::sleep_for(10ms);
    clients[0]->close();
    clients[1]->close();
    std::this_thread::sleep_for(20ms);
    const auto start = Clock::now();
    server.stop();
    EXPECT_LT(since(start), 2000ms);
    go = false;
    for (auto& t : producers)
        t.join();
    answerer.join();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FALSE(kept.stream(i)->open());
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(server.streams(), 0);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t collect_body(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

TEST(HttpServerTest, ServesTlsWithItsCertificate) {
    test::TempDir dir("console-tls");
    const auto certificates = test::make_test_certificates(dir.path());
    ASSERT_TRUE(certificates);
    HttpServerOptions options;
    options.tls_certificate = read_file(certificates->cert_file);
    options.tls_key = read_file(certificates->key_file);
    std::atomic<bool> saw_tls{false};
    HttpServer server;
    ASSERT_TRUE(server.start(options, [&](std::shared_ptr<HttpExchange> exchange) {
        saw_tls = exchange->request().tls;
        exchange->respond(text_response("secret"));
    })) << server.error();

    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string body;
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/secure";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, certificates->ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    ASSERT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "secret");
    EXPECT_TRUE(saw_tls.load());
}

TEST(HttpServerTest, StartFailsByValueWithAReason) {
    // A port another socket listens on.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);

    test::TempDir dir("console-bad-tls");
    const auto certificates = test::make_test_certificates(dir.path());
    ASSERT_TRUE(certificates);
    const std::string certificate = read_file(certificates->cert_file);

    struct Case {
        const char* name;
        HttpServerOptions options;
        std::string reason;  // a part of the error text
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, std::string reason, auto change) {
        HttpServerOptions o;
        change(o);
        cases.push_back({name, o, std::move(reason)});
    };
    add("address that is no address", "监听地址无效", [](auto& o) { o.address = "local host"; });
    add("address out of range", "监听地址无效", [](auto& o) { o.address = "256.1.1.1"; });
    add("address of no interface here", std::strerror(EADDRNOTAVAIL),
        [](auto& o) { o.address = "192.0.2.1"; });
    add("port in use", std::strerror(EADDRINUSE),
        [&](auto& o) { o.port = ntohs(address.sin_port); });
    add("key that is no key", "TLS", [&](auto& o) {
        o.tls_certificate = certificate;
        o.tls_key = "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n";
    });
    add("certificate without a key", "私钥", [&](auto& o) { o.tls_certificate = certificate; });

    HttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(server.start(c.options, [](std::shared_ptr<HttpExchange>) {}));
        EXPECT_FALSE(server.running());
        EXPECT_NE(server.error().find(c.reason), std::string::npos) << server.error();
    }
    ::close(taken);
    // A failed start leaves the server ready for a good one.
    ASSERT_TRUE(server.start({}, [](std::shared_ptr<HttpExchange> e) {
        e->respond(text_response("up"));
    })) << server.error();
    EXPECT_TRUE(server.error().empty());
}

TEST(HttpServerTest, ListensOnAnIpv6Address) {
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    const bool has_v6 =
        probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
    if (probe >= 0) ::close(probe);
    if (!has_v6) GTEST_SKIP() << "no IPv6 loopback here";

    HttpServerOptions options;
    options.address = "::1";
    std::mutex mu;
    std::string peer;
    HttpServer server;
    ASSERT_TRUE(server.start(options, [&](std::shared_ptr<HttpExchange> exchange) {
        {
            std::lock_guard lock(mu);
            peer = exchange->request().peer;
        }
        exchange->respond(text_response("v6"));
    })) << server.error();
    RawClient client(server.port(), "::1");
    ASSERT_TRUE(client.connected());
    client.send_text(get_request("/"));
    const auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "v6");
    std::lock_guard lock(mu);
    EXPECT_EQ(peer, "::1");
}

}  // namespace
}  // namespace korvane
