// The console's HTTP server over libmicrohttpd: exchanges, event streams and the time bounds.
#include "console/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_set>

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

// Only ASCII A to Z change; other bytes, including multibyte text, pass unchanged, which is all
// header names need.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// Compact output; the replace handler substitutes invalid UTF-8 in the message instead of
// throwing.
std::string error_json(const std::string& message) {
    return nlohmann::json{{"error", message}}.dump(-1, ' ', false,
                                                   nlohmann::json::error_handler_t::replace);
}

HttpResponse error_response(int status, const std::string& message) {
    HttpResponse r;
    r.status = status;
    r.body = error_json(message);
    return r;
}

// A max_body of 65536 reads as 64 KiB; 1000 is not a multiple of 1024 and reads as 1000 字节.
std::string body_limit_text(size_t max_body) {
    if (max_body % 1024 == 0) return "请求内容超过 " + std::to_string(max_body / 1024) + " KiB";
    return "请求内容超过 " + std::to_string(max_body) + " 字节";
}

std::string address_text(const sockaddr* address) {
    if (address == nullptr) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

struct StreamImpl;
struct ExchangeImpl;

// What the handler has given for the current request: nothing yet, a whole response, or an event
// stream.
enum class Answer { none, response, stream };

// One client connection; lives from MHD's start notice to its close notice, under Core::mu.
struct ConnState {
    MHD_Connection* connection = nullptr;
    int fd = -1;
    // The request bound (or the idle bound between kept-alive requests); off while the
    // handler works, an answer goes out or a stream runs.
    bool deadline_on = true;
    Clock::time_point deadline;
    // Set once the reaper has shut the socket down, so it does so only once.
    bool cut = false;
    // Set after the first request completes; on_uri then shortens the idle bound to the request
    // bound.
    bool kept_alive = false;
    // Whether MHD_suspend_connection is in force; wake resumes only connections with this set.
    bool suspended = false;
    bool gone = false;  // the client hung up while the connection was suspended

    // The request being read.
    bool too_large = false;
    HttpRequest request;

    // The request handed out, and its answer once given.
    ExchangeImpl* exchange = nullptr;
    // The handler runs once per request, although MHD calls on_request again after each resume.
    bool handed_out = false;
    Answer answer = Answer::none;
    HttpResponse response;
    HttpFields stream_headers;
    std::shared_ptr<StreamImpl> stream;
};

// Owned by shared_ptr from the server, every exchange and every stream, so handlers and producers
// that outlive stop() still find the mutex and flags.
struct Core : std::enable_shared_from_this<Core> {
    std::mutex mu;
    HttpServerOptions options;
    HttpHandler handler;
    bool tls = false;
    MHD_Daemon* daemon = nullptr;
    bool stopping = false;
    std::unordered_set<ConnState*> connections;
    // Open event streams, counted against options.max_streams.
    int streams = 0;
    std::string start_log;  // MHD's messages while starting: why a start failed
    // Notified by stop() to end the reaper's 100 ms wait at once.
    std::condition_variable reaper_wake;

    // Lets MHD carry on with a connection parked until its answer or its next chunk.
    void wake(ConnState* cs) {
        // Resuming lets MHD call on_request or read_stream again, where the new answer or chunk is
        // picked up.
        if (cs == nullptr || !cs->suspended) return;
        cs->suspended = false;
        MHD_resume_connection(cs->connection);
    }
};

// The producer side of an event stream: send, open and close may come from any thread; chunks
// collect in `queue` and read_stream drains them on MHD's thread.
struct StreamImpl final : EventStream {
    explicit StreamImpl(std::shared_ptr<Core> c) : core(std::move(c)) {}

    bool send(std::string_view chunk) override {
        std::lock_guard lock(core->mu);
        return push(chunk);
    }
    bool open() const override {
        std::lock_guard lock(core->mu);
        return is_open;
    }
    // Unlike fail, close keeps the queue: read_stream sends what remains and then ends the stream
    // normally.
    void close() override {
        std::lock_guard lock(core->mu);
        if (!is_open) return;
        is_open = false;
        closing = true;
        core->wake(conn);
    }

    // Under core->mu.
    bool push(std::string_view chunk) {
        if (!is_open) return false;
        // A consumer that falls behind loses its stream: with stream_queue_bytes 65536 and 60000
        // bytes queued, a 6000-byte chunk fails it and drops the queue.
        if (queue.size() + chunk.size() > core->options.stream_queue_bytes) {
            fail();
            return false;
        }
        queue.append(chunk);
        last_write = Clock::now();
        core->wake(conn);
        return true;
    }
    // Frees the queue at once; read_stream then ends the response with an error and MHD closes the
    // connection.
    void fail() {
        is_open = false;
        failed = true;
        queue.clear();
        queue.shrink_to_fit();
        core->wake(conn);
    }
    // Called from both detach_request and free_stream; `counted` makes the slot return once only.
    void release_slot() {
        is_open = false;
        if (counted) --core->streams;
        counted = false;
    }

    std::shared_ptr<Core> core;
    ConnState* conn = nullptr;  // set once its response is queued, cleared when it ends
    std::string queue;
    bool is_open = true;
    bool closing = false;  // ended by the producer: what is queued still goes out
    bool failed = false;
    bool counted = false;
    Clock::time_point last_write = Clock::now();
};

// Handed to the handler, which may answer at once or later from another thread; only the first
// respond or stream call counts.
struct ExchangeImpl final : HttpExchange, std::enable_shared_from_this<ExchangeImpl> {
    ExchangeImpl(std::shared_ptr<Core> c, HttpRequest r, ConnState* cs)
        : core(std::move(c)), req(std::move(r)), conn(cs) {}

    // The last reference went without an answer while the connection still waits, so a 500 goes
    // out in its place.
    ~ExchangeImpl() override {
        std::lock_guard lock(core->mu);
        if (conn == nullptr) return;
        conn->exchange = nullptr;
        // Nobody can answer any more: the client must not wait for ever.
        if (!answered) give(error_response(500, "服务器没有作出应答"));
    }

    const HttpRequest& request() const override { return req; }

    void respond(HttpResponse response) override {
        std::lock_guard lock(core->mu);
        // A second answer is ignored; once the connection has ended, respond only marks the
        // exchange answered.
        if (answered) return;
        answered = true;
        if (conn != nullptr) give(std::move(response));
    }

    // Null when already answered, when the connection has ended or the server is stopping; null
    // with a 503 sent when max_streams streams are open.
    std::shared_ptr<EventStream> stream(HttpFields headers) override {
        std::lock_guard lock(core->mu);
        if (answered) return nullptr;
        answered = true;
        if (conn == nullptr || core->stopping) return nullptr;
        if (core->streams >= core->options.max_streams) {
            give(error_response(503, "实时连接过多，请稍后再试"));
            return nullptr;
        }
        auto s = std::make_shared<StreamImpl>(core);
        s->counted = true;
        ++core->streams;
        // The resumed on_request sees Answer::stream and queues the stream response; stream->conn
        // is set there.
        conn->answer = Answer::stream;
        conn->stream_headers = std::move(headers);
        conn->stream = s;
        core->wake(conn);
        return s;
    }

    // Under core->mu, with conn set.
    void give(HttpResponse response) {
        conn->answer = Answer::response;
        conn->response = std::move(response);
        core->wake(conn);
    }

    std::shared_ptr<Core> core;
    HttpRequest req;
    ConnState* conn;  // null once the connection has ended or the server stopped
    bool answered = false;
};

// Under core->mu: the connection's request is over (answered or abandoned).
void detach_request(ConnState* cs) {
    // Both back-pointers are cleared so an exchange or stream still held elsewhere finds conn null
    // and writes nothing.
    if (cs->exchange != nullptr) cs->exchange->conn = nullptr;
    cs->exchange = nullptr;
    if (cs->stream) {
        cs->stream->conn = nullptr;
        cs->stream->release_slot();
    }
    cs->stream.reset();
    cs->answer = Answer::none;
    cs->response = {};
    cs->stream_headers.clear();
    cs->handed_out = false;
    cs->too_large = false;
    // Cleared for the next request on a kept-alive connection.
    cs->request = {};
}

// The ConnState that on_connection stored as the socket context; null when that allocation failed.
ConnState* conn_state(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<ConnState*>(info->socket_context);
}

// Messages are cut to 511 bytes and stripped of trailing line ends before being joined.
void on_log(void* cls, const char* format, va_list ap) {
    auto* core = static_cast<Core*>(cls);
    char text[512];
    vsnprintf(text, sizeof text, format, ap);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::lock_guard lock(core->mu);
    // Only a failed start reports them; its last line alone is often too vague.
    if (core->daemon != nullptr || core->start_log.size() > 2000) return;
    if (!core->start_log.empty()) core->start_log += "; ";
    core->start_log += line;
}

void on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                   MHD_ConnectionNotificationCode code) {
    auto* core = static_cast<Core*>(cls);
    try {
        // The ConnState is owned through MHD's socket context and listed in `connections` for the
        // reaper and stop().
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto cs = std::make_unique<ConnState>();
            cs->connection = connection;
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            cs->fd = info == nullptr ? -1 : info->connect_fd;
            std::lock_guard lock(core->mu);
            // A new connection starts under the request bound.
            cs->deadline = Clock::now() + std::chrono::seconds(core->options.request_seconds);
            core->connections.insert(cs.get());
            *socket_context = cs.release();
            return;
        }
        // The close notice: the request is detached, the state forgotten and deleted under the
        // lock, so the reaper never sees freed state.
        auto* cs = static_cast<ConnState*>(*socket_context);
        if (cs == nullptr) return;
        std::lock_guard lock(core->mu);
        detach_request(cs);
        core->connections.erase(cs);
        delete cs;
        *socket_context = nullptr;
    } catch (...) {
        // Out of memory: the connection goes on untracked rather than taking the thread down.
    }
}

// MHD passes this callback's return value to on_request as *con_cls; returning null lets
// on_request recognise its first call for a request.
void* on_uri(void* cls, const char*, MHD_Connection* connection) {
    auto* core = static_cast<Core*>(cls);
    std::lock_guard lock(core->mu);
    ConnState* cs = conn_state(connection);
    // A kept-alive connection may idle long; once a request begins it gets the request bound.
    if (cs != nullptr && cs->kept_alive && cs->deadline_on)
        cs->deadline = std::min(cs->deadline,
                                Clock::now() + std::chrono::seconds(core->options.request_seconds));
    return nullptr;
}

// The request is over; the connection now waits for its next request under the idle bound.
void on_completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    auto* core = static_cast<Core*>(cls);
    std::lock_guard lock(core->mu);
    ConnState* cs = conn_state(connection);
    if (cs == nullptr) return;
    detach_request(cs);
    cs->kept_alive = true;
    cs->deadline_on = true;
    cs->deadline = Clock::now() + std::chrono::seconds(core->options.idle_seconds);
}

void free_body(void* body) {
    delete static_cast<std::string*>(body);
}

// The string is released through free_body once MHD is done with the response.
MHD_Result queue_response(MHD_Connection* connection, HttpResponse r, bool close) {
    // The body goes to the server as it is, not copied: a table's rows run to megabytes.
    auto* body = new std::string(std::move(r.body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), free_body, body);
    if (response == nullptr) {
        delete body;
        return MHD_NO;
    }
    // Values MHD refuses (line breaks) are left out rather than failing the answer.
    if (!r.content_type.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.content_type.c_str());
    for (const auto& [name, value] : r.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    // Any status outside 100 to 999 goes out as 500.
    const unsigned status = r.status >= 100 && r.status <= 999 ? r.status : 500;
    const MHD_Result result = MHD_queue_response(connection, status, response);
    // MHD keeps its own reference to a queued response, so this one is dropped at once.
    MHD_destroy_response(response);
    return result;
}

// Called on MHD's thread whenever the connection can take more bytes.
ssize_t read_stream(void* cls, uint64_t, char* buf, size_t max) {
    auto& s = **static_cast<std::shared_ptr<StreamImpl>*>(cls);
    std::lock_guard lock(s.core->mu);
    // Failure, stopping, an ended connection or a client that left all end the response with an
    // error, and MHD closes the connection.
    if (s.failed || s.core->stopping || s.conn == nullptr || s.conn->gone)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (!s.queue.empty()) {
        const size_t n = std::min(max, s.queue.size());
        std::memcpy(buf, s.queue.data(), n);
        s.queue.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    // A closed stream with an empty queue ends normally.
    if (s.closing) return MHD_CONTENT_READER_END_OF_STREAM;
    // Nothing to send: park the connection until the producer has more.
    s.conn->suspended = true;
    MHD_suspend_connection(s.conn->connection);
    return 0;
}

// Called by MHD when the stream response is destroyed, or directly when creating it failed.
void free_stream(void* cls) {
    auto* holder = static_cast<std::shared_ptr<StreamImpl>*>(cls);
    {
        std::lock_guard lock((*holder)->core->mu);
        (*holder)->conn = nullptr;
        (*holder)->release_slot();
    }
    delete holder;
}

MHD_Result queue_stream(MHD_Connection* connection, std::shared_ptr<StreamImpl> stream,
                        const HttpFields& headers) {
    // The holder keeps the stream alive as long as MHD's response exists; MHD asks for up to 16
    // KiB per call.
    auto* holder = new std::shared_ptr<StreamImpl>(std::move(stream));
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024,
                                                               read_stream, holder, free_stream);
    if (response == nullptr) {
        // Releases the stream's slot as well as the holder.
        free_stream(holder);
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            "text/event-stream; charset=utf-8");
    for (const auto& [name, value] : headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}

// A query argument without = has a null value and is stored as an empty string.
MHD_Result collect_field(void* cls, MHD_ValueKind, const char* key, size_t key_size,
                         const char* value, size_t value_size) {
    auto* fields = static_cast<HttpFields*>(cls);
    fields->emplace_back(std::string(key, key_size),
                         value == nullptr ? std::string() : std::string(value, value_size));
    return MHD_YES;
}

// Reads the head of a new request; false when it is refused at once.
bool begin_request(Core* core, ConnState* cs, MHD_Connection* connection, const char* url,
                   const char* method) {
    HttpRequest request;
    request.method = method;
    request.path = url;
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, collect_field, &request.args);
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, collect_field, &request.headers);
    // Header names are lowered here, which header() relies on for its look-ups.
    for (auto& header : request.headers)
        header.first = lower_ascii(std::move(header.first));
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    request.peer = address_text(info == nullptr ? nullptr : info->client_addr);
    request.tls = core->tls;

    // A declared length is checked before any body is read: "99999999999999999999999" overflows to
    // ERANGE and is refused; text that is not a number parses as 0 and passes.
    bool declared_too_large = false;
    if (auto length = request.header("content-length")) {
        errno = 0;
        char* end = nullptr;
        const unsigned long long n = std::strtoull(length->c_str(), &end, 10);
        declared_too_large = errno == ERANGE || n > core->options.max_body;
    }
    std::lock_guard lock(core->mu);
    cs->request = std::move(request);
    // The deadline goes off so the reaper does not cut the connection while the 413 goes out.
    if (declared_too_large) cs->deadline_on = false;
    return !declared_too_large;
}

// Runs the handler on MHD's thread; true when it threw, which it must not pass on to MHD.
bool run_handler(Core* core, std::shared_ptr<ExchangeImpl> exchange) {
    try {
        core->handler(std::move(exchange));
        return false;
    } catch (...) {
        return true;
    }
}

// MHD calls this first with the request head, then once per body piece, then with no data left,
// and again after every resume.
MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                      const char*, const char* upload_data, size_t* upload_data_size,
                      void** con_cls) {
    auto* core = static_cast<Core*>(cls);
    try {
        ConnState* cs = conn_state(connection);
        if (cs == nullptr) return MHD_NO;
        // The first call of a request: *con_cls is null, as on_uri returned.
        if (*con_cls == nullptr) {
            *con_cls = cs;
            if (begin_request(core, cs, connection, url, method)) return MHD_YES;
            // Answered before the body is read, and MHD closes the connection after it.
            return queue_response(
                connection, error_response(413, body_limit_text(core->options.max_body)), true);
        }

        std::unique_lock lock(core->mu);
        // Body pieces: each is marked consumed by zeroing the size, as MHD requires, kept or
        // dropped.
        if (*upload_data_size != 0) {
            // A body without a declared length (chunked) is read to its end but not kept.
            if (!cs->too_large) {
                if (cs->request.body.size() + *upload_data_size > core->options.max_body) {
                    cs->too_large = true;
                    cs->request.body.clear();
                    cs->request.body.shrink_to_fit();
                } else {
                    cs->request.body.append(upload_data, *upload_data_size);
                }
            }
            *upload_data_size = 0;
            return MHD_YES;
        }
        // Returning MHD_NO makes MHD close the connection.
        if (core->stopping || cs->gone) return MHD_NO;
        // The request bound ends here; handling, answering and streaming have no time limit from
        // the reaper.
        cs->deadline_on = false;
        if (cs->too_large) {
            lock.unlock();
            return queue_response(
                connection, error_response(413, body_limit_text(core->options.max_body)), true);
        }

        if (!cs->handed_out) {
            cs->handed_out = true;
            auto exchange = std::make_shared<ExchangeImpl>(core->shared_from_this(),
                                                           std::move(cs->request), cs);
            cs->exchange = exchange.get();
            // Unlocked because the handler may respond at once, which takes the same mutex.
            lock.unlock();
            const bool threw = run_handler(core, exchange);
            // respond does nothing if the handler had already answered before throwing.
            if (threw) exchange->respond(error_response(500, "服务器内部错误"));
            // Dropped before relocking: if this was the last reference, the destructor takes the
            // mutex to send its 500.
            exchange.reset();
            lock.lock();
            // The handler may have run while the server began stopping or the client left.
            if (core->stopping || cs->gone) return MHD_NO;
        }

        switch (cs->answer) {
            // No answer yet: parked until respond or stream wakes the connection.
            case Answer::none:
                cs->suspended = true;
                MHD_suspend_connection(connection);
                return MHD_YES;
            case Answer::response: {
                HttpResponse response = std::move(cs->response);
                cs->answer = Answer::none;
                lock.unlock();
                return queue_response(connection, std::move(response), false);
            }
            case Answer::stream: {
                std::shared_ptr<StreamImpl> stream = cs->stream;
                // The stream learns its connection only now, once its response is about to be
                // queued.
                stream->conn = cs;
                const HttpFields headers = std::move(cs->stream_headers);
                cs->answer = Answer::none;
                lock.unlock();
                return queue_stream(connection, std::move(stream), headers);
            }
        }
        // Reached only for a value outside the enum.
        return MHD_NO;
    } catch (...) {
        return MHD_NO;  // MHD closes the connection
    }
}

// Under core->mu: whether the client of a parked connection has hung up. MHD does not watch
// parked sockets, so without this a vanished client would hold its place until stop().
bool client_left(const ConnState* cs) {
    // An unknown descriptor counts as still connected; the poll has a zero timeout and never
    // blocks.
    if (cs->fd < 0) return false;
    pollfd p{cs->fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Enforces what MHD's inactivity timeout cannot: the absolute request bound, noticing clients
// that left parked connections, and the keep-alive comments of idle streams.
void reap(Core* core) {
    std::unique_lock lock(core->mu);
    while (!core->stopping) {
        // Wakes every 100 ms or when stop() notifies.
        core->reaper_wake.wait_for(lock, std::chrono::milliseconds(100));
        if (core->stopping) break;
        const auto now = Clock::now();
        const auto ping = std::chrono::seconds(core->options.stream_ping_seconds);
        for (ConnState* cs : core->connections) {
            if (cs->suspended) {
                // The stream fails and the connection is resumed so that MHD sees `gone` and
                // closes it.
                if (!cs->gone && client_left(cs)) {
                    cs->gone = true;
                    if (cs->stream) cs->stream->fail();
                    core->wake(cs);
                }
                continue;
            }
            // Only connections with the deadline on, not already cut and with a known descriptor
            // are cut.
            if (cs->deadline_on && !cs->cut && now >= cs->deadline && cs->fd >= 0) {
                // MHD sees the socket end and closes the connection on its own thread; the
                // descriptor stays MHD's until its close notice, which waits for this lock.
                cs->cut = true;
                ::shutdown(cs->fd, SHUT_RDWR);
            }
        }
        // A separate pass sends an SSE comment on each open stream with no write for
        // stream_ping_seconds; with 15, a stream silent for 15 s gets one, and push resets the
        // clock.
        for (ConnState* cs : core->connections) {
            StreamImpl* s = cs->stream.get();
            if (s != nullptr && s->conn == cs && s->is_open && now - s->last_write >= ping)
                s->push(": ping\n\n");
        }
    }
}

}  // namespace

struct HttpServer::State {
    std::shared_ptr<Core> core;
    std::thread reaper;
    std::string error;
    uint16_t port = 0;
};

HttpServer::HttpServer() : state_(std::make_unique<State>()) {}

HttpServer::~HttpServer() {
    stop();
}

// Refuses a second start while running; a failed start leaves the server stopped with error() set.
bool HttpServer::start(const HttpServerOptions& options, HttpHandler handler) {
    State& st = *state_;
    if (st.core) {
        st.error = "服务器已在运行";
        return false;
    }
    st.error.clear();
    st.port = 0;
    // max_streams may be 0, which refuses every stream; the other limits must be at least 1.
    if (!handler || options.max_connections < 1 || options.request_seconds < 1 ||
        options.idle_seconds < 1 || options.max_streams < 0 || options.stream_ping_seconds < 1 ||
        options.stream_queue_bytes == 0) {
        st.error = "服务器设置无效";
        return false;
    }
    if (options.tls_certificate.empty() != options.tls_key.empty()) {
        st.error = "TLS 需要同时提供证书和私钥";
        return false;
    }

    sockaddr_storage address{};
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    // Only numeric IPv4 or IPv6 addresses are taken; a host name is refused here.
    if (inet_pton(AF_INET, options.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(options.port);
    } else if (inet_pton(AF_INET6, options.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(options.port);
        flags |= MHD_USE_IPv6;
    } else {
        st.error = "监听地址无效：" + options.address;
        return false;
    }

    auto core = std::make_shared<Core>();
    core->options = options;
    core->handler = std::move(handler);
    core->tls = !options.tls_certificate.empty();
    if (core->tls) flags |= MHD_USE_TLS;
    // A per-IP limit of 0 or less falls back to the overall limit.
    const unsigned per_ip =
        static_cast<unsigned>(options.max_connections_per_ip > 0 ? options.max_connections_per_ip
                                                                 : options.max_connections);

    MHD_OptionItem tls_options[] = {
        {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(options.tls_certificate.c_str())},
        {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(options.tls_key.c_str())},
        {MHD_OPTION_END, 0, nullptr},
    };
    // Without TLS, the first entry becomes the end marker, so MHD sees an empty option array.
    if (!core->tls) tls_options[0].option = MHD_OPTION_END;

    // Cleared so a failure can be told apart from an errno left by earlier calls.
    errno = 0;
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, options.port, nullptr, nullptr, on_request, core.get(), MHD_OPTION_EXTERNAL_LOGGER,
        on_log, core.get(),                                                           //
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),                  //
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(options.max_connections),  //
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, per_ip,                                   //
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options.idle_seconds),   //
        MHD_OPTION_NOTIFY_CONNECTION, on_connection, core.get(),                      //
        MHD_OPTION_NOTIFY_COMPLETED, on_completed, core.get(),                        //
        MHD_OPTION_URI_LOG_CALLBACK, on_uri, core.get(),                              //
        MHD_OPTION_ARRAY, tls_options,                                                //
        MHD_OPTION_END);
    if (daemon == nullptr) {
        const int saved = errno;
        std::lock_guard lock(core->mu);
        // MHD's own messages are preferred, then errno, then a general message.
        st.error = !core->start_log.empty() ? core->start_log
                   : saved != 0             ? std::string(std::strerror(saved))
                                            : std::string("无法启动服务器");
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    st.port = info != nullptr ? info->port : options.port;
    {
        std::lock_guard lock(core->mu);
        // With the daemon set, on_log stops collecting start messages.
        core->daemon = daemon;
    }
    st.core = core;
    // The reaper gets a raw Core pointer; st.core keeps the core alive until stop() has joined it.
    st.reaper = std::thread(reap, core.get());
    return true;
}

void HttpServer::stop() {
    State& st = *state_;
    if (!st.core) return;
    Core* core = st.core.get();
    MHD_Daemon* daemon = nullptr;
    {
        std::lock_guard lock(core->mu);
        // From here every callback sees `stopping`: on_request returns MHD_NO, read_stream ends
        // with an error and stream() refuses.
        core->stopping = true;
        daemon = core->daemon;
        // MHD must not find a parked connection when it stops; after this none is parked
        // again, since every callback sees `stopping`.
        for (ConnState* cs : core->connections) {
            if (cs->stream) cs->stream->fail();
            core->wake(cs);
        }
    }
    core->reaper_wake.notify_all();
    // The reaper is joined before the daemon stops, so it never touches connections being closed.
    if (st.reaper.joinable()) st.reaper.join();
    // Its close notices take the lock, so it is not held here.
    if (daemon != nullptr) MHD_stop_daemon(daemon);
    {
        std::lock_guard lock(core->mu);
        core->daemon = nullptr;
        // The handler and its captures are dropped here, while exchanges still alive keep only the
        // core.
        core->handler = nullptr;
    }
    st.core.reset();
}

bool HttpServer::running() const {
    return state_->core != nullptr;
}

uint16_t HttpServer::port() const {
    return state_->port;
}

const std::string& HttpServer::error() const {
    return state_->error;
}

int HttpServer::connections() const {
    if (!state_->core) return 0;
    std::lock_guard lock(state_->core->mu);
    return static_cast<int>(state_->core->connections.size());
}

int HttpServer::streams() const {
    if (!state_->core) return 0;
    std::lock_guard lock(state_->core->mu);
    return state_->core->streams;
}

}  // namespace korvane
