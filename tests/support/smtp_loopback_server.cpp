// The loopback SMTP server: one connection at a time, on a thread of its own.
#include "support/smtp_loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "support/loopback_listener.h"

namespace korvane::test {
namespace {

// A peer silent this long is given up on, so a stuck client cannot hold the server.
constexpr int kSilenceMs = 10000;
// These caps keep one client from growing memory without bound. A line past 64 KiB with no line
// end ends read_line, and message data past 16 MiB ends the session.
constexpr size_t kMaxLine = 64 << 10;
constexpr size_t kMaxMessage = 16 << 20;

// 1: `fd` is ready, 0: time ran out, -1: the server is stopping or poll failed.
int wait_ready(int fd, short events, int wake_fd, int limit_ms = kSilenceMs) {
    // The wake descriptor is polled together with the socket and is checked first, so a stop wins
    // even when the socket is ready too. A limit of -1 waits with no timeout.
    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {fd, events, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, limit_ms);
        if (n < 0 && errno == EINTR) continue;
        // The eventfd is never read, so once the destructor has written to it, it stays readable
        // and every later wait on any thread returns -1.
        if (n < 0 || (fds[0].revents & POLLIN)) return -1;
        // Since the wake descriptor was not readable, a positive n means the socket has events.
        // Errors and hangups count as ready, so the next read or write reports them.
        return n == 0 ? 0 : 1;
    }
}

// Repeats one OpenSSL call on the non-blocking socket until it makes progress; its result,
// or 0 once it failed, the peer went silent or the server stops.
template <class Step>
int drive(SSL* ssl, int fd, int wake_fd, Step step) {
    for (;;) {
        // SSL_get_error looks at the thread's error queue, so old entries would make a fresh
        // result look like an error.
        ERR_clear_error();
        const int r = step();
        if (r > 0) return r;
        const int error = SSL_get_error(ssl, r);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ) events = POLLIN;
        if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
        // Only WANT_READ and WANT_WRITE are retried. A clean close, a protocol or system error, a
        // timeout or a stop all give 0.
        if (events == 0 || wait_ready(fd, events, wake_fd) != 1) return 0;
    }
}

// ASCII only; other bytes pass unchanged. Verbs and mechanisms are compared through this, so case
// does not matter.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

// Strips any run of CR and LF, so both CRLF and bare LF lines are accepted.
std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// Standard Base64 with padding; nullopt-like false for anything else.
bool base64_decode(std::string_view text, std::string& out) {
    // Unpadded input is refused. For example, "YQ" fails while "YQ==" passes.
    if (text.size() % 4 != 0) return false;
    // Three bytes are reserved per four characters, so "YQ==" reserves 3 and the padding check
    // below trims 2, leaving 1 byte. Empty text decodes to empty and succeeds.
    out.assign(text.size() / 4 * 3, '\0');
    if (!text.empty() && EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                         reinterpret_cast<const unsigned char*>(text.data()),
                                         static_cast<int>(text.size())) < 0) {
        return false;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (text.ends_with("==")) {
        out.resize(out.size() - 2);
    } else if (text.ends_with("=")) {
        out.resize(out.size() - 1);
    }
    return true;
}

// The address of "FROM:<a@b> SIZE=10" after the keyword; false without the brackets.
bool bracketed_address(std::string_view argument, std::string_view keyword, std::string& out) {
    // The keyword must be given in upper case. Only the argument is uppercased, so "from:" matches
    // "FROM:".
    if (upper(argument.substr(0, keyword.size())) != keyword) return false;
    argument.remove_prefix(keyword.size());
    while (argument.starts_with(' '))
        argument.remove_prefix(1);
    const size_t close = argument.find('>');
    if (!argument.starts_with('<') || close == std::string_view::npos) return false;
    // Takes the text up to the first '>'. Parameters after it are ignored, and "<>" gives an empty
    // address.
    out = std::string(argument.substr(1, close - 1));
    return true;
}

}  // namespace

// One client's connection, in clear or over TLS.
class SmtpLoopbackServer::Session {
  public:
    // The session does not own fd; accept_loop closes it only after the session is destroyed, so
    // the destructor can still send its TLS close.
    Session(int fd, int wake_fd, SSL_CTX* context)
        : fd_(fd), wake_fd_(wake_fd), context_(context) {}
    ~Session() {
        if (ssl_ != nullptr) {
            ERR_clear_error();
            // Called once to send the close notice; the peer's answer is not waited for.
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool tls() const { return ssl_ != nullptr; }

    // Anything the client sent in clear before the handshake is dropped, as a server must
    // (else commands slipped in ahead of STARTTLS would count as sent over TLS).
    bool start_tls() {
        buffer_.clear();
        ssl_ = SSL_new(context_);
        if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) return false;
        // The handshake fails on silence, a stop, or a client that refuses the certificate.
        return drive(ssl_, fd_, wake_fd_, [&] { return SSL_accept(ssl_); }) > 0;
    }

    // The next line with its line end; false once the client left, went silent or sent a
    // line too long, or the server stops.
    bool read_line(std::string& line) {
        for (;;) {
            // Lines already in the buffer are handed out first, so several commands arriving in
            // one packet are served one by one without further reads.
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end + 1);
                buffer_.erase(0, end + 1);
                return true;
            }
            // Checked only before each read, so the buffer can pass kMaxLine by up to one
            // 4096-byte piece before the session gives up.
            if (buffer_.size() > kMaxLine) return false;
            char piece[4096];
            const int n = receive(piece, sizeof piece);
            if (n <= 0) return false;
            buffer_.append(piece, static_cast<size_t>(n));
        }
    }

    bool write(std::string_view text) {
        // send and SSL_write may take only part of the text, so the rest is sent until nothing is
        // left.
        while (!text.empty()) {
            int n = 0;
            if (ssl_ != nullptr) {
                n = drive(ssl_, fd_, wake_fd_, [&] {
                    return SSL_write(ssl_, text.data(), static_cast<int>(text.size()));
                });
            } else {
                // With MSG_NOSIGNAL, a peer that has gone gives an error rather than SIGPIPE.
                n = static_cast<int>(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL));
                // On EAGAIN or EINTR the loop waits until the socket can be written, within the
                // silence limit, then retries.
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    if (wait_ready(fd_, POLLOUT, wake_fd_) != 1) return false;
                    continue;
                }
            }
            if (n <= 0) return false;
            text.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Silent until the client hangs up or the server stops.
    void hold() {
        for (;;) {
            // No time limit here, so only a hangup, an error or a stop ends the hold.
            const int ready = wait_ready(fd_, POLLIN, wake_fd_, -1);
            if (ready < 0) return;
            char piece[4096];
            // The peek notices a close (0) or an error without consuming anything. receive then
            // reads and drops the bytes (decrypting under TLS), so the client's further data is
            // taken but never answered.
            if (::recv(fd_, piece, sizeof piece, MSG_PEEK) <= 0) return;
            if (receive(piece, sizeof piece) <= 0) return;
        }
    }

  private:
    // Returns the byte count, or 0 on close, silence, a stop or an error, which read_line treats
    // alike.
    int receive(char* out, size_t size) {
        if (ssl_ != nullptr)
            return drive(ssl_, fd_, wake_fd_,
                         [&] { return SSL_read(ssl_, out, static_cast<int>(size)); });
        for (;;) {
            const ssize_t n = ::recv(fd_, out, size, 0);
            if (n >= 0) return static_cast<int>(n);
            if (errno == EINTR) continue;
            // Only EAGAIN waits for more data; any other error ends the read.
            if (errno != EAGAIN || wait_ready(fd_, POLLIN, wake_fd_) != 1) return 0;
        }
    }

    int fd_;
    int wake_fd_;
    SSL_CTX* context_;
    SSL* ssl_ = nullptr;
    std::string buffer_;
};

SmtpLoopbackServer::SmtpLoopbackServer(SmtpServerOptions options) : options_(std::move(options)) {
    // A plain server needs no context, so it skips loading the certificate and key.
    if (options_.security != SmtpSecurity::plain) {
        context_ = SSL_CTX_new(TLS_server_method());
        if (context_ == nullptr ||
            SSL_CTX_use_certificate_chain_file(context_, options_.cert_file.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, options_.key_file.c_str(), SSL_FILETYPE_PEM) !=
                1 ||
            SSL_CTX_check_private_key(context_) != 1) {
            // Any failure leaves listen_fd_ at -1, so running() is false and no thread starts. A
            // context already made is freed by the destructor.
            return;
        }
    }
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const LoopbackListener listener = listen_on_loopback();
    if (listener.fd < 0 || wake_fd_ < 0) {
        // The listening socket is closed when the eventfd could not be made, since nothing would
        // ever stop the loop.
        if (listener.fd >= 0) ::close(listener.fd);
        return;
    }
    listen_fd_ = listener.fd;
    port_ = listener.port;
    // Started last, once every field the thread reads has been set.
    accept_thread_ = std::thread([this] { accept_loop(); });
}

SmtpLoopbackServer::~SmtpLoopbackServer() {
    if (wake_fd_ >= 0) {
        // Makes the eventfd readable for good, waking the accept loop and any wait inside a
        // session, including a hold.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
    // Joined before the descriptors are closed, so the thread never polls a closed one.
    if (accept_thread_.joinable()) accept_thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    SSL_CTX_free(context_);
}

// For example, port 2525 on "localhost" gives "localhost:2525".
std::string SmtpLoopbackServer::address_on(std::string_view host) const {
    return std::string(host) + ":" + std::to_string(port_);
}

std::vector<SmtpCommand> SmtpLoopbackServer::commands() const {
    // Copies are taken under the lock because the server thread appends while tests read.
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<SmtpMessage> SmtpLoopbackServer::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool SmtpLoopbackServer::wait_for_command(std::string_view verb,
                                          std::chrono::milliseconds limit) const {
    const std::string wanted = upper(verb);
    std::unique_lock lock(mutex_);
    // The predicate also covers commands recorded before the call, so a verb that has already
    // arrived returns at once.
    return arrived_.wait_for(lock, limit, [&] {
        return std::any_of(commands_.begin(), commands_.end(), [&](const SmtpCommand& c) {
            // The verb must be the whole first word: "MAIL" matches "mail FROM:<a>" but not
            // "MAILX", and "." matches the recorded end of data.
            return upper(c.line.substr(0, wanted.size())) == wanted &&
                   (c.line.size() == wanted.size() || c.line[wanted.size()] == ' ');
        });
    });
}

void SmtpLoopbackServer::record(const std::string& line, bool tls) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back({line, tls});
    }
    // Notified after the lock is released, so waiters do not wake only to block on the mutex.
    arrived_.notify_all();
}

void SmtpLoopbackServer::accept_loop() {
    // OpenSSL writes with write(), which raises SIGPIPE when a client hung up after refusing
    // the certificate; blocked here, the write fails instead of ending the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask applies only to this thread, which is the one that serves every session.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Sessions run to completion one at a time; a second client waits in the listen backlog until
    // the first has finished.
    while (wait_ready(listen_fd_, POLLIN, wake_fd_, -1) >= 0) {
        // The accepted socket is non-blocking, as receive, write and drive expect.
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counts every accepted connection, including ones whose handshake then failed.
        ++connections_;
        {
            Session session(fd, wake_fd_, context_);
            serve(session);
        }
        ::close(fd);
    }
}

// AUTH PLAIN and LOGIN, with or without the first answer on the command line.
bool SmtpLoopbackServer::log_in(Session& session, std::string_view argument, std::string& user) {
    // The first word is the mechanism; anything after the space is the client's first answer.
    const size_t space = argument.find(' ');
    const std::string mechanism = upper(argument.substr(0, space));
    std::string_view initial =
        space == std::string_view::npos ? std::string_view() : argument.substr(space + 1);
    // Without a given answer, the prompt goes out as a 334 line and the next line is the answer. A
    // lone "*" is the client giving up and counts as failure.
    const auto ask = [&](std::string_view prompt, std::string_view given, std::string& answer) {
        std::string line;
        if (given.empty()) {
            if (!session.write("334 " + std::string(prompt) + "\r\n") || !session.read_line(line))
                return false;
            given = without_line_end(line);
        }
        return given != "*" && base64_decode(given, answer);
    };
    // Both sides are padded with spaces so that only whole words match. With "PLAIN LOGIN", "LOG"
    // is not found in " PLAIN LOGIN ".
    const std::string offered = " " + upper(options_.offered_logins) + " ";
    if (offered.find(" " + mechanism + " ") == std::string::npos) return false;
    std::string name;
    std::string password;
    if (mechanism == "PLAIN") {
        std::string answer;
        if (!ask("", initial, answer)) return false;
        // authorisation identity, NUL, user, NUL, password
        const size_t first = answer.find('\0');
        const size_t second = first == std::string::npos ? first : answer.find('\0', first + 1);
        if (second == std::string::npos) return false;
        // For "\0bob\0pw", first is 0 and second is 4, giving name "bob" and password "pw". The
        // authorisation identity is ignored.
        name = answer.substr(first + 1, second - first - 1);
        password = answer.substr(second + 1);
    } else if (mechanism == "LOGIN") {
        // The user name may come on the command line, but the password is always asked for.
        if (!ask("VXNlcm5hbWU6", initial, name) || !ask("UGFzc3dvcmQ6", {}, password)) return false;
    } else {
        return false;
    }
    // user is set only on success, which serve relies on to refuse a second AUTH.
    if (name != options_.user || password != options_.password) return false;
    user = name;
    return true;
}

void SmtpLoopbackServer::serve(Session& session) {
    const bool starttls = options_.security == SmtpSecurity::starttls;
    // With implicit TLS the handshake comes before the greeting, and a failed handshake ends the
    // connection silently.
    if (options_.security == SmtpSecurity::implicit_tls && !session.start_tls()) return;
    if (!session.write("220 127.0.0.1 ESMTP loopback\r\n")) return;
    bool greeted = false;
    std::string user;
    bool in_mail = false;
    SmtpMessage message;
    std::string raw;
    while (session.read_line(raw)) {
        const std::string line(without_line_end(raw));
        // Each line is recorded before it is acted on, so wait_for_command also sees commands that
        // are refused or held.
        record(line, session.tls());
        const size_t space = line.find(' ');
        const std::string verb = upper(line.substr(0, space));
        const std::string_view argument = space == std::string::npos
                                              ? std::string_view()
                                              : std::string_view(line).substr(space + 1);
        if (!options_.hold_on.empty() && verb == upper(options_.hold_on)) {
            session.hold();
            return;
        }
        // Computed before the refusal check, so a refusal takes precedence even before STARTTLS.
        const bool needs_tls = starttls && !session.tls();
        std::string reply;
        // A refusal replaces every handling of the verb, so greeting, login and mail state stay as
        // they were.
        if (const auto refusal = options_.refusals.find(verb); refusal != options_.refusals.end()) {
            reply = refusal->second;
        } else if (verb == "EHLO") {
            greeted = true;
            in_mail = false;
            // Every line but the last uses "250-"; the last uses "250 ". AUTH is advertised only
            // once TLS is up where needed and only when a user is configured.
            reply = "250-127.0.0.1\r\n";
            if (needs_tls) reply += "250-STARTTLS\r\n";
            if (!needs_tls && !options_.user.empty())
                reply += "250-AUTH " + options_.offered_logins + "\r\n";
            reply += "250 8BITMIME\r\n";
        } else if (verb == "HELO") {
            greeted = true;
            in_mail = false;
            reply = "250 127.0.0.1\r\n";
        } else if (verb == "STARTTLS") {
            // STARTTLS in plain or implicit mode, or a second time, gets 454.
            if (!needs_tls) {
                reply = "454 4.7.0 TLS not available\r\n";
            } else {
                if (!session.write("220 2.0.0 Ready to start TLS\r\n") || !session.start_tls())
                    return;
                // RFC 3207: the client starts over with EHLO, knowing nothing from before.
                greeted = false;
                user.clear();
                in_mail = false;
                // Skips the reply at the end, since the 220 has already been sent.
                continue;
            }
        } else if (verb == "AUTH") {
            if (needs_tls) {
                reply = "530 5.7.0 Must start TLS first\r\n";
            } else if (!greeted || !user.empty() || options_.user.empty()) {
                reply = "503 5.5.1 AUTH not possible now\r\n";
            } else if (log_in(session, argument, user)) {
                reply = "235 2.7.0 Authentication successful\r\n";
            } else {
                reply = "535 5.7.8 Authentication credentials invalid\r\n";
            }
        } else if (verb == "MAIL") {
            std::string from;
            if (needs_tls) {
                reply = "530 5.7.0 Must start TLS first\r\n";
            } else if (!greeted || in_mail) {
                reply = "503 5.5.1 Bad sequence of commands\r\n";
            } else if (!options_.user.empty() && user.empty()) {
                reply = "530 5.7.0 Authentication required\r\n";
            } else if (!bracketed_address(argument, "FROM:", from)) {
                reply = "501 5.5.4 Syntax: MAIL FROM:<address>\r\n";
            } else {
                in_mail = true;
                // A new MAIL starts from an empty message, dropping recipients from an earlier
                // RSET or refused DATA.
                message = SmtpMessage{};
                message.mail_from = from;
                reply = "250 2.1.0 Ok\r\n";
            }
        } else if (verb == "RCPT") {
            std::string to;
            if (!in_mail) {
                reply = "503 5.5.1 Need MAIL before RCPT\r\n";
            } else if (!bracketed_address(argument, "TO:", to)) {
                reply = "501 5.5.4 Syntax: RCPT TO:<address>\r\n";
            } else if (std::find(options_.refused_recipients.begin(),
                                 options_.refused_recipients.end(),
                                 to) != options_.refused_recipients.end()) {
                reply = "550 5.1.1 <" + to + ">: Recipient address rejected: User unknown\r\n";
            } else {
                message.recipients.push_back(to);
                reply = "250 2.1.5 Ok\r\n";
            }
        } else if (verb == "DATA") {
            if (!in_mail || message.recipients.empty()) {
                reply = "503 5.5.1 Need RCPT before DATA\r\n";
            } else {
                if (!session.write("354 End data with <CR><LF>.<CR><LF>\r\n")) return;
                std::string data;
                std::string data_line;
                bool ended = false;
                // Data lines are neither recorded nor checked for verbs. They are kept with their
                // line ends until the lone dot.
                while (!ended && session.read_line(data_line)) {
                    if (without_line_end(data_line) == ".") {
                        ended = true;
                    } else {
                        // One leading dot is removed, so "..x\r\n" is stored as ".x\r\n".
                        if (data_line.starts_with('.')) data_line.erase(0, 1);
                        // Oversized data ends the session with no reply at all.
                        if (data.size() + data_line.size() > kMaxMessage) return;
                        data += data_line;
                    }
                }
                if (!ended) return;
                // Recorded by hand because data lines bypass the main loop's record call.
                record(".", session.tls());
                if (options_.hold_on == ".") {
                    session.hold();
                    return;
                }
                if (const auto refusal = options_.refusals.find(".");
                    refusal != options_.refusals.end()) {
                    // A refused message is dropped and the transaction ends, as after RSET.
                    message = SmtpMessage{};
                    in_mail = false;
                    if (!session.write(refusal->second)) return;
                    continue;
                }
                message.data = std::move(data);
                message.user = user;
                message.tls = session.tls();
                size_t number = 0;
                {
                    std::lock_guard lock(mutex_);
                    messages_.push_back(std::move(message));
                    // The queue number counts messages across all connections, starting at 1.
                    number = messages_.size();
                }
                message = SmtpMessage{};
                in_mail = false;
                reply = "250 2.0.0 Ok: queued as " + std::to_string(number) + "\r\n";
            }
        } else if (verb == "RSET") {
            in_mail = false;
            reply = "250 2.0.0 Ok\r\n";
        } else if (verb == "NOOP") {
            reply = "250 2.0.0 Ok\r\n";
        } else if (verb == "QUIT") {
            // The result is ignored because the session ends either way.
            session.write("221 2.0.0 Bye\r\n");
            return;
        } else {
            reply = "502 5.5.2 Command not recognized\r\n";
        }
        // Every branch that neither returned nor continued leaves its reply here, and a failed
        // write ends the session.
        if (!session.write(reply)) return;
    }
}

}  // namespace korvane::test
