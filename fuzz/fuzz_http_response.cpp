// Raw HTTP responses (status lines, interim responses, header lines, bodies, chunked
// encoding) written by a loopback server thread and read by both clients: the request object
// on the libcurl transfer and the direct client. Whatever the bytes, a client ends quickly,
// fails by value or reports what came, never keeps more body than arrived, and the two agree
// on every response the request object takes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz_check.h"
#include "text/code_page.h"
#include "web/curl_request_object.h"
#include "web/fetch_via_winhttp.h"

using namespace korvane;
using korvane::fuzz::hex;

namespace {

// Accepts one connection after another; each gets the current response after its request
// head has arrived, and is closed right after it, so no client waits for more.
class ResponseServer {
  public:
    ResponseServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listen_fd_ < 0 ||
            ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_fd_, 16) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("loopback server");
            std::abort();
        }
        port_ = ntohs(address.sin_port);
        // Runs until the process ends.
        std::thread([this] { accept_loop(); }).detach();
    }

    int port() const { return port_; }
    void set_response(std::string bytes) {
        std::lock_guard lock(mutex_);
        response_ = std::move(bytes);
    }

  private:
    void accept_loop() {
        for (;;) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }

    void serve(int fd) {
        std::string head;
        char piece[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
            const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
            if (n <= 0) return;
            head.append(piece, static_cast<size_t>(n));
        }
        std::string reply;
        {
            std::lock_guard lock(mutex_);
            reply = response_;
        }
        for (size_t sent = 0; sent < reply.size();) {
            const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string response_;
};

ResponseServer& server() {
    static ResponseServer* const instance = new ResponseServer;
    return *instance;
}

struct ObjectRead {
    bool took = false;
    int status = 0;
    Text headers;
    Bytes body;
    TransferError error = TransferError::none;
};

ObjectRead through_request_object(const std::string& url) {
    ObjectRead r;
    CurlRequestObject object;
    FUZZ_CHECK(object.valid());
    // Short limits: the server closes after its bytes, so only a broken client would wait.
    FUZZ_CHECK(object.set_timeouts(500, 500, 500, 500));
    FUZZ_CHECK(object.open("GET", url));
    // Redirects stay unfollowed: a Location may name any host.
    FUZZ_CHECK(object.set_option(kOptionEnableRedirects, 0));
    r.took = object.send_text("");
    r.status = object.status();
    r.headers = object.all_response_headers();
    r.body = object.response_body();
    r.error = object.last_error();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string response(reinterpret_cast<const char*>(data), size);
    ResponseServer& s = server();
    s.set_response(response);
    const std::string url = "http://127.0.0.1:" + std::to_string(s.port()) + "/page";

    // The request object: a response, or nothing at all and the reason why.
    const ObjectRead object = through_request_object(url);
    FUZZ_CHECK(object.body.size() <= size);
    // The status is whatever number libcurl read ("HTTP/1.1 010" gives 10, "HTTP/2 1712"
    // 1712); the direct client's checks below compare it with the line.
    if (object.took) {
        FUZZ_CHECK(object.error == TransferError::none);
    } else {
        FUZZ_CHECK(object.error != TransferError::none);
        FUZZ_CHECK(object.status == 0 && object.headers.empty() && object.body.empty());
    }

    // The direct client: an error text and nothing else, or the head of what came.
    const Text unset = "unset";
    Text status_text, response_headers = unset, location = unset, cookies, new_cookies;
    Bytes body = unset;
    TransferError error = TransferError::stopped;
    WinHttpCall call;
    call.url = url;
    call.no_redirect = true;
    call.timeout_s = 1;
    call.status_text = &status_text;
    call.response_headers = &response_headers;
    call.location = &location;
    call.cookies = &cookies;
    call.new_cookies = &new_cookies;
    call.body = &body;
    call.error = &error;
    const Text page = fetch_via_winhttp(call);
    // A status line may spell an error text itself ("HTTP/1.1 711 ..."): what tells them
    // apart is whether the head was written.
    const bool no_head = response_headers == unset;
    if (no_head) {
        FUZZ_CHECK(status_text == gbk("711 发送请求失败!") ||
                   status_text == gbk("712 服务器未响应!"));
        FUZZ_CHECK(error != TransferError::none);
        FUZZ_CHECK(page.empty() && body == unset && location == unset && cookies.empty() &&
                   new_cookies.empty());
    } else {
        FUZZ_CHECK_MSG(
            response_headers.size() >= 4 && text_find(response_headers, "HTTP/", 1, true) == 1 &&
                response_headers.compare(response_headers.size() - 4, 4, "\r\n\r\n") == 0,
            "head %s from %s\n", hex(response_headers).c_str(), hex(response).c_str());
        FUZZ_CHECK(body.size() <= size);
        FUZZ_CHECK(location == unset || response_headers.find(location) != Text::npos);
    }

    // A response the request object takes reaches the direct client whole and alike.
    if (object.took) {
        FUZZ_CHECK_MSG(!no_head && error == TransferError::none && body == object.body,
                       "%s: direct client %s, %zu body bytes; request object %zu\n",
                       hex(response).c_str(), hex(status_text).c_str(), body.size(),
                       object.body.size());
        const size_t line_end = response_headers.find("\r\n");
        const Text status_line = response_headers.substr(0, line_end);
        Text expected =
            status_line + "\r\n" + text_replace(object.headers, "Set-Cookie", "Set-Cookie");
        if (!object.headers.empty()) expected += "\r\n";
        expected += "\r\n";
        FUZZ_CHECK_MSG(response_headers == expected, "%s: direct head %s, object head %s\n",
                       hex(response).c_str(), hex(response_headers).c_str(), hex(expected).c_str());
        // The status the direct client shows starts at the tenth byte of a well-formed line.
        const bool plain_line = (status_line.compare(0, 9, "HTTP/1.1 ") == 0 ||
                                 status_line.compare(0, 9, "HTTP/1.0 ") == 0) &&
                                status_line.size() >= 12 &&
                                std::isdigit(static_cast<unsigned char>(status_line[9]));
        if (plain_line) FUZZ_CHECK(text_to_int(status_text.substr(0, 3)) == object.status);
    }
    return 0;
}
