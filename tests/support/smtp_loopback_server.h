// An SMTP submission server on 127.0.0.1 for tests of the mail sender. It speaks STARTTLS,
// TLS from the first byte or plain text only, takes logins by AUTH PLAIN and LOGIN, refuses
// the recipients it is told to, and records every command (and whether TLS was on) and every
// message it accepted.
#pragma once

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvane::test {

enum class SmtpSecurity {
    starttls,      // offers STARTTLS and refuses AUTH and MAIL before it with 530
    implicit_tls,  // the TLS handshake comes first, as on port 465
    plain,         // no TLS at all: logins and mail are taken in clear
};

struct SmtpServerOptions {
    SmtpSecurity security = SmtpSecurity::starttls;
    std::string cert_file;  // PEM certificate and key; unused when plain
    std::string key_file;
    // When set, MAIL needs a login with these; when empty, AUTH is not offered.
    std::string user;
    std::string password;
    // The mechanisms EHLO offers; the client picks among these.
    std::string offered_logins = "PLAIN LOGIN";
    std::vector<std::string> refused_recipients;  // RCPT TO one of these gets 550
    // Refusals in place of the usual reply, by command verb ("." for the end of a message's
    // data): the whole reply with its line ends, multi-line ones too. State stays as it was.
    std::map<std::string, std::string> refusals;
    // A command verb ("MAIL", "DATA"), or "." for the end of a message's data: once it
    // arrives the server answers nothing more, until the client hangs up or the server stops.
    std::string hold_on;
};

struct SmtpCommand {
    std::string line;  // without its line end; "." for the end of a message's data
    bool tls = false;
};

struct SmtpMessage {
    std::string mail_from;  // between the angle brackets
    std::vector<std::string> recipients;
    std::string user;  // logged in as; empty without a login
    bool tls = false;
    std::string data;  // dot-stuffing undone, up to the line with the lone dot
};

class SmtpLoopbackServer {
  public:
    explicit SmtpLoopbackServer(SmtpServerOptions options);
    ~SmtpLoopbackServer();
    SmtpLoopbackServer(const SmtpLoopbackServer&) = delete;
    SmtpLoopbackServer& operator=(const SmtpLoopbackServer&) = delete;

    // False when the certificate or key could not be loaded or no socket could be bound.
    bool running() const { return listen_fd_ >= 0; }
    int port() const { return port_; }
    // "HOST:PORT", as a user types a server.
    std::string address_on(std::string_view host) const;

    size_t connection_count() const { return connections_.load(); }
    std::vector<SmtpCommand> commands() const;
    std::vector<SmtpMessage> messages() const;
    // Waits until a command with this verb has arrived, at most `limit`.
    bool wait_for_command(std::string_view verb, std::chrono::milliseconds limit) const;

  private:
    class Session;

    void accept_loop();
    void serve(Session& session);
    bool log_in(Session& session, std::string_view argument, std::string& user);
    void record(const std::string& line, bool tls);

    SmtpServerOptions options_;
    SSL_CTX* context_ = nullptr;
    int listen_fd_ = -1;
    int wake_fd_ = -1;  // an eventfd, readable once the server stops
    int port_ = 0;
    std::thread accept_thread_;
    std::atomic<size_t> connections_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<SmtpCommand> commands_;
    std::vector<SmtpMessage> messages_;
};

}  // namespace korvane::test
