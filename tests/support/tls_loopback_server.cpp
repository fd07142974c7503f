// The loopback HTTPS server on the test certificates: an accept thread and a thread per connection.
#include "support/tls_loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "support/loopback_listener.h"

namespace korvane::test {
namespace {

// A peer silent this long is given up on, so a stuck client cannot hold the server.
constexpr int kSilenceMs = 5000;
constexpr size_t kMaxHead = 64 << 10;

// 1: `fd` is ready, 0: time ran out, -1: the server is stopping or poll failed.
int wait_ready(int fd, short events, int wake_fd) {
    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {fd, events, 0}};
    for (;;) {
        int n = ::poll(fds, 2, kSilenceMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[0].revents & POLLIN)) return -1;
        return n == 0 ? 0 : 1;
    }
}

// Repeats one OpenSSL call on the non-blocking socket until it makes progress; its result,
// or 0 once it failed, the peer went silent or the server stops.
template <class Step>
int drive(SSL* ssl, int fd, int wake_fd, Step step) {
    for (;;) {
        ERR_clear_error();
        const int r = step();
        if (r > 0) return r;
        const int error = SSL_get_error(ssl, r);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ) events = POLLIN;
        if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
        if (events == 0 || wait_ready(fd, events, wake_fd) != 1) return 0;
    }
}

}  // namespace

TlsLoopbackServer::TlsLoopbackServer(const std::string& cert_file, const std::string& key_file,
                                     std::string body)
    : body_(std::move(body)) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr ||
        SSL_CTX_use_certificate_chain_file(context_, cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context_) != 1) {
        return;
    }
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const LoopbackListener listener = listen_on_loopback();
    if (listener.fd < 0 || wake_fd_ < 0) {
        if (listener.fd >= 0) ::close(listener.fd);
        return;
    }
    listen_fd_ = listener.fd;
    port_ = listener.port;
    accept_thread_ = std::thread([this] { accept_loop(); });
}

TlsLoopbackServer::~TlsLoopbackServer() {
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
    if (accept_thread_.joinable()) accept_thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    SSL_CTX_free(context_);
}

std::string TlsLoopbackServer::url_on(std::string_view host, std::string_view path) const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

// One connection at a time: the tests make one request after another.
void TlsLoopbackServer::accept_loop() {
    // OpenSSL writes with write(), which raises SIGPIPE when a client hung up after refusing
    // the certificate; blocked here, the write fails instead of ending the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (wait_ready(listen_fd_, POLLIN, wake_fd_) >= 0) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        ::close(fd);
    }
}

void TlsLoopbackServer::serve(int fd) {
    SSL* ssl = SSL_new(context_);
    if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1) {
        SSL_free(ssl);
        return;
    }
    if (drive(ssl, fd, wake_fd_, [&] { return SSL_accept(ssl); }) <= 0) {
        SSL_free(ssl);
        return;
    }
    std::string head;
    char piece[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        const int n = drive(ssl, fd, wake_fd_, [&] { return SSL_read(ssl, piece, sizeof piece); });
        if (n <= 0) break;
        head.append(piece, static_cast<size_t>(n));
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
        ++requests_;
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
            "\r\nConnection: close\r\n\r\n" + body_;
        size_t sent = 0;
        while (sent < reply.size()) {
            const int n = drive(ssl, fd, wake_fd_, [&] {
                return SSL_write(ssl, reply.data() + sent, static_cast<int>(reply.size() - sent));
            });
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ERR_clear_error();
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

}  // namespace korvane::test
