// Who may use the console: the access token kept in the settings file, the session cookies
// the login page exchanges it for, the header that state-changing requests from the page
// must carry, and the pause after too many wrong tokens from one address.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/http_server.h"
#include "files/file_result.h"

namespace korvane {

// 配置.ini's section and keys of the console (GBK in the file).
inline constexpr const char* kConsoleSection = "网页控制台";
inline constexpr const char* kConsoleTokenKey = "访问令牌";
inline constexpr const char* kConsoleCertificateKey = "证书文件";
inline constexpr const char* kConsoleKeyFileKey = "私钥文件";

// 256 random bits from the system's generator, base64url without padding (43 characters);
// empty when the generator fails.
std::string new_access_token();
// Equal texts, in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

// The token as the settings file holds it; empty when there is none or the file is unreadable.
std::string read_console_token(const std::filesystem::path& data_dir);
// The file's token, or a new one written there first (the file then 0600). Empty with
// `failure` set when no token can be read or written; the token with `failure` set when the
// file holds it but could not be made its owner's alone.
std::string ensure_console_token(const std::filesystem::path& data_dir, FileResult& failure);
// A new token replaces the old one in the file; empty with `failure` set when it cannot.
std::string replace_console_token(const std::filesystem::path& data_dir, FileResult& failure);

using ConsoleClock = std::function<std::chrono::system_clock::time_point()>;

// Session cookies, signed with the token: a new token ends every session, and sessions
// outlive a restart of the program. Logging out revokes a session until its end.
class ConsoleSessions {
  public:
    static constexpr std::chrono::hours kLifetime{24 * 7};
    static constexpr const char* kCookieName = "korvane_session";

    // A new session's cookie value under `token`; empty when the system has no random bytes.
    std::string open(std::string_view token, std::chrono::system_clock::time_point now);
    bool valid(std::string_view cookie_value, std::string_view token,
               std::chrono::system_clock::time_point now) const;
    // Revokes the session when the cookie is one of ours and still valid: a forged value
    // cannot fill the list.
    void close(std::string_view cookie_value, std::string_view token,
               std::chrono::system_clock::time_point now);

  private:
    mutable std::mutex mutex_;
    // Revoked session IDs and their ends; dropped once past them, when the cookie is refused
    // anyway.
    std::map<std::string, std::chrono::system_clock::time_point> revoked_;
};

// The Set-Cookie header value of a session (HttpOnly, SameSite=Strict, Path=/, Max-Age of a
// week, Secure under TLS), and the one that clears it.
std::string session_cookie(std::string_view value, bool tls);
std::string cleared_session_cookie(bool tls);
// The value of the named cookie in a Cookie header; empty when absent.
std::string cookie_value(std::string_view cookie_header, std::string_view name);

// Ten wrong tokens from one address within a minute close it out for a minute (429).
class LoginLimiter {
  public:
    static constexpr int kAttempts = 10;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr std::chrono::seconds kPause{60};
    // Addresses remembered at most: beyond it the one quiet longest is forgotten, so a flood
    // from many addresses cannot grow the table without end.
    static constexpr size_t kMaxAddresses = 4096;

    bool blocked(const std::string& address, std::chrono::steady_clock::time_point now);
    void failed(const std::string& address, std::chrono::steady_clock::time_point now);
    size_t addresses() const;  // remembered now, for tests

  private:
    using Time = std::chrono::steady_clock::time_point;
    struct Record {
        std::vector<Time> failures;  // within the window, oldest first
        std::optional<Time> blocked_until;
        Time last{};
    };
    void forget_stale(Time now);

    mutable std::mutex mutex_;
    std::map<std::string, Record> records_;
};

// The verdict on one request's credentials.
struct AccessCheck {
    int status = 0;     // 0: let through; otherwise 401, 403 or 429
    std::string error;  // the error text for the answer (UTF-8)
    bool by_cookie = false;
};

// Every route but the login page and its files: a Bearer token, or a session cookie (with
// `X-Requested-With: korvane` on a method other than GET and HEAD). A wrong Bearer token
// counts as a failed attempt; a paused address is refused tokens but keeps its sessions,
// whose cookies are signed and so not guessed.
class ConsoleAccess {
  public:
    // `token` is asked for on each request, so a token replaced in the file by another
    // process takes effect at once (the caller may cache it by the file's time).
    // `steady` times the pause after wrong tokens; both clocks are for tests.
    ConsoleAccess(std::function<std::string()> token,
                  ConsoleClock clock = std::chrono::system_clock::now,
                  std::function<std::chrono::steady_clock::time_point()> steady =
                      std::chrono::steady_clock::now);

    AccessCheck check(const HttpRequest& request);
    // POST /api/login: 204 with the cookie, 401, 429 or 400 for a body that is not
    // {"token": "..."}.
    HttpResponse login(const HttpRequest& request);
    // POST /api/logout: 204 with the cookie cleared (the session revoked).
    HttpResponse logout(const HttpRequest& request);

  private:
    std::function<std::string()> token_;
    ConsoleClock clock_;
    std::function<std::chrono::steady_clock::time_point()> steady_;
    ConsoleSessions sessions_;
    LoginLimiter limiter_;
};

}  // namespace korvane
