// An HTTPS server on 127.0.0.1 for tests of certificate checks. It presents the certificate
// it is given, reads one request per connection and answers it with a fixed page, then
// closes. It counts the requests that came through a completed handshake.
#pragma once

#include <openssl/types.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace korvane::test {

class TlsLoopbackServer {
  public:
    // PEM files of the server's certificate and key; `body` is the page every request gets.
    TlsLoopbackServer(const std::string& cert_file, const std::string& key_file, std::string body);
    ~TlsLoopbackServer();
    TlsLoopbackServer(const TlsLoopbackServer&) = delete;
    TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;

    // False when the certificate or key could not be loaded or no socket could be bound.
    bool running() const { return listen_fd_ >= 0; }
    int port() const { return port_; }
    // "https://HOST:PORT" + path.
    std::string url_on(std::string_view host, std::string_view path = "/") const;

    size_t request_count() const { return requests_.load(); }

  private:
    void accept_loop();
    void serve(int fd);

    SSL_CTX* context_ = nullptr;
    std::string body_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;  // an eventfd, readable once the server stops
    int port_ = 0;
    std::thread accept_thread_;
    std::atomic<size_t> requests_{0};
};

}  // namespace korvane::test
