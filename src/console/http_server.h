// The console's HTTP server: libmicrohttpd on its own epoll thread, with bounded connections,
// request times, bodies and event streams. It knows no route: every whole request goes to one
// handler, which answers at once or later from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // percent-decoded, without the query
    HttpFields args;     // the query's arguments, decoded, in order
    HttpFields headers;  // names in lower case
    std::string body;    // at most the server's body limit
    std::string peer;    // the client's address, without the port ("127.0.0.1", "::1")
    bool tls = false;

    // The first header or argument of that name (a header name in any case).
    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> arg(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json; charset=utf-8";
    std::string body;
    HttpFields headers;  // added as they stand (Set-Cookie, Cache-Control, ...)
};

// One client's event stream. Sending never blocks: a chunk that does not fit the stream's
// queue ends the stream (a slow client is dropped, the producer never waits). Safe from any
// thread; the server keeps it alive while the connection lasts.
class EventStream {
  public:
    virtual ~EventStream() = default;
    // False once the stream has ended (client gone, dropped, server stopping).
    virtual bool send(std::string_view chunk) = 0;
    virtual bool open() const = 0;
    virtual void close() = 0;
};

// A request waiting for its answer. Exactly one of respond() and stream() takes effect; the
// later calls do nothing. Either may be called from inside the handler or later from any
// thread; the connection waits (suspended, costing no thread) until then.
class HttpExchange {
  public:
    virtual ~HttpExchange() = default;
    virtual const HttpRequest& request() const = 0;
    virtual void respond(HttpResponse response) = 0;
    // Answers 200 with the headers and keeps the connection open for chunks; null when the
    // server already serves its most streams (the exchange is then answered 503).
    virtual std::shared_ptr<EventStream> stream(HttpFields headers) = 0;
};

using HttpHandler = std::function<void(std::shared_ptr<HttpExchange>)>;

struct HttpServerOptions {
    std::string address = "127.0.0.1";  // an IPv4 or IPv6 literal
    uint16_t port = 0;                  // 0: any free port (see HttpServer::port)
    int max_connections = 64;
    int max_connections_per_ip = 0;  // 0: max_connections
    // From the connection's start until its first request has arrived whole, and from the
    // request line until the whole request on a kept-alive connection; a client that trickles
    // is cut off at this time whatever it sends. Event streams are exempt.
    int request_seconds = 10;
    // A kept-alive connection with no request, counted from the end of its previous answer;
    // also the longest silence while an answer goes out.
    int idle_seconds = 60;
    size_t max_body = 64 * 1024;  // larger bodies are answered 413 without reaching the handler
    int max_streams = 32;
    size_t stream_queue_bytes = 256 * 1024;
    // A keep-alive comment goes to idle streams this often, so proxies keep them open.
    int stream_ping_seconds = 20;
    // PEM text of the certificate chain and its private key; both empty: plain HTTP.
    std::string tls_certificate;
    std::string tls_key;
};

class HttpServer {
  public:
    HttpServer();
    ~HttpServer();  // stop()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // False with error() set (a system text in UTF-8: address in use, bad address, bad key)
    // when it cannot listen.
    bool start(const HttpServerOptions& options, HttpHandler handler);
    // Ends every stream and connection and waits for the server's thread; answers given
    // after it are dropped.
    void stop();
    bool running() const;
    uint16_t port() const;  // the port listened on, once started
    const std::string& error() const;
    // Open connections and open streams now, for tests and the status.
    int connections() const;
    int streams() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korvane
