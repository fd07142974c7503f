// The console's access token, session cookies and the pause after wrong tokens.
#include "console/console_access.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "alerts/push_signing.h"
#include "shell/profile_file.h"
#include "shell/settings_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// A URL-safe base64 alphabet. A character's index in it is its 6-bit value, for both encoding and
// decoding.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr size_t kSessionIdBytes = 16;
// 24 bytes in all: 16 random bytes, then the end time as 8 bytes with the most significant byte
// first.
constexpr size_t kPayloadBytes = kSessionIdBytes + 8;  // the ID, then the end in seconds

// Input bits are gathered and one character is emitted whenever six are held. Example: a 24-byte
// payload is 192 bits, which gives 32 characters with nothing left over.
std::string base64url_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    uint32_t bits = 0;
    int held = 0;
    for (const char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += kAlphabet[(bits >> held) & 63];
        }
    }
    // The 2 or 4 bits still held are shifted to the top of one last character, with zero low bits
    // and no padding. A 32-byte token is 256 bits, so 42 full characters plus 4 bits give 43.
    if (held > 0) out += kAlphabet[(bits << (6 - held)) & 63];
    return out;
}

// Strict: no padding, no other characters, and unused low bits zero, so each byte string has
// exactly one text.
std::optional<std::string> base64url_decode(std::string_view text) {
    // A length of 4n+1 leaves a final character with only 6 bits, which cannot make a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        // Any character outside the alphabet, "=" padding included, rejects the whole text.
        const size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    // The 0, 2 or 4 bits left over must be zero. Otherwise two different texts would decode to the
    // same bytes and match a signature under different spellings.
    if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
    return out;
}

// An empty string means RAND_bytes failed; every caller takes empty as failure.
std::string random_bytes(size_t count) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        return {};
    return bytes;
}

// Whole seconds since the epoch, the unit in which session end times are signed and compared.
int64_t seconds_of(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

struct Session {
    std::string id;
    int64_t end = 0;  // seconds since the epoch
};

// The session a cookie value names, when its signature holds under `token`.
std::optional<Session> signed_session(std::string_view cookie_value, std::string_view token) {
    // With an empty token no cookie is accepted, because a signature under an empty key proves
    // nothing.
    if (token.empty()) return std::nullopt;
    // The value is the encoded payload, ".", then the encoded signature, the form
    // ConsoleSessions::open builds.
    const size_t dot = cookie_value.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view payload_text = cookie_value.substr(0, dot);
    const std::optional<std::string> payload = base64url_decode(payload_text);
    // Anything that is not exactly 24 bytes after decoding is refused before any HMAC is computed.
    if (!payload || payload->size() != kPayloadBytes) return std::nullopt;
    // The HMAC is computed again over the decoded payload and compared in encoded form with
    // same_secret. Strict decoding means each signature has only one text. An empty result is a
    // failed HMAC, and the cookie is refused.
    const std::string expected = hmac_sha256(token, *payload);
    if (expected.empty() ||
        !same_secret(base64url_encode(expected), cookie_value.substr(dot + 1))) {
        return std::nullopt;
    }
    Session session;
    session.id = payload->substr(0, kSessionIdBytes);
    uint64_t end = 0;
    // The end time is read back in the big-endian order open wrote it.
    for (size_t i = kSessionIdBytes; i < kPayloadBytes; ++i)
        end = (end << 8) | static_cast<unsigned char>((*payload)[i]);
    session.end = static_cast<int64_t>(end);
    return session;
}

// Only spaces and tabs are stripped, as in Cookie and Authorization headers and settings values.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A settings file without the console key gives an empty token, which check and login treat as no
// access.
std::string token_in(const Text& content) {
    return std::string(
        trimmed(profile_get(content, gbk(kConsoleSection), gbk(kConsoleTokenKey)).value_or("")));
}

HttpResponse error_answer(int status, const char* text) {
    HttpResponse response;
    response.status = status;
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing.
    // With ensure_ascii off, the Chinese messages stay as UTF-8.
    response.body = nlohmann::json{{"error", text}}.dump(-1, ' ', false,
                                                         nlohmann::json::error_handler_t::replace);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// HttpOnly keeps page scripts from reading the cookie. Secure is added only over TLS, so that a
// browser on plain HTTP still keeps the cookie.
std::string cookie_attributes(bool tls) {
    return std::string("; Path=/; HttpOnly; SameSite=Strict") + (tls ? "; Secure" : "");
}

// The Bearer credential of an Authorization header; nullopt for none or another scheme.
std::optional<std::string> bearer_of(const HttpRequest& request) {
    const std::optional<std::string> field = request.header("authorization");
    if (!field) return std::nullopt;
    std::string_view text = trimmed(*field);
    constexpr std::string_view kScheme = "bearer";
    if (text.size() < kScheme.size()) return std::nullopt;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        // OR-ing with 0x20 lowercases ASCII letters, so "Bearer" and "BEARER" both match "bearer".
        if ((text[i] | 0x20) != kScheme[i]) return std::nullopt;
    }
    text.remove_prefix(kScheme.size());
    // Requires a space or tab after the scheme, so "Bearerx..." is refused. "Bearer" alone yields
    // an empty credential, which never matches a token.
    if (!text.empty() && text.front() != ' ' && text.front() != '\t') return std::nullopt;
    return std::string(trimmed(text));
}

}  // namespace

std::string new_access_token() {
    // 32 random bytes encode to 43 characters. The result is empty when the random generator
    // fails.
    const std::string bytes = random_bytes(32);
    return bytes.empty() ? std::string{} : base64url_encode(bytes);
}

bool same_secret(std::string_view a, std::string_view b) {
    // Runs over the longer text whatever the content, so the time tells only the lengths.
    const size_t length = std::max(a.size(), b.size());
    // Texts of different lengths start with a nonzero difference, so a prefix of the token never
    // matches. Positions past the end of the shorter text are compared against zero.
    unsigned difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

std::string read_console_token(const std::filesystem::path& data_dir) {
    const ProfileRead read = read_settings_file(data_dir);
    // A missing or unreadable file gives an empty token, which locks the console rather than
    // opening it.
    return read.state == FileState::read ? token_in(read.content) : std::string{};
}

std::string ensure_console_token(const std::filesystem::path& data_dir, FileResult& failure) {
    const ProfileRead read = read_settings_file(data_dir);
    // An unreadable file is reported and no token is made. A missing file falls through and gets a
    // new token.
    if (read.state == FileState::unreadable) {
        failure = read.failure;
        return {};
    }
    if (read.state == FileState::read) {
        std::string token = token_in(read.content);
        if (!token.empty()) {
            // A token the user put in a file others can read: rewriting the file makes it
            // the owner's alone (through a link, the target's).
            struct stat info {};
            // 077 are the group and other permission bits. If stat fails, the file is not
            // rewritten. If the rewrite fails, this is reported in `failure` while the token is
            // still returned.
            if (::stat(settings_file_path(data_dir).c_str(), &info) == 0 &&
                (info.st_mode & 077) != 0) {
                const FileResult result =
                    update_settings_file(data_dir, [](const Text& content) { return content; });
                if (!result) failure = result;
            }
            return token;
        }
    }
    const std::string fresh = new_access_token();
    if (fresh.empty()) {
        // A random generator failure is reported as a write failure with EIO, so callers need only
        // one kind of failure.
        failure = file_failure(FileStep::write, EIO, settings_file_path(data_dir));
        return {};
    }
    std::string token;
    // Decided again on the content the update reads, so a token another process has just
    // written is kept rather than replaced.
    const FileResult result = update_settings_file(data_dir, [&](const Text& content) {
        token = token_in(content);
        if (!token.empty()) return content;
        token = fresh;
        return profile_set(content, gbk(kConsoleSection), gbk(kConsoleTokenKey), fresh);
    });
    // When the update cannot be written, no token is returned, so none is used that the file does
    // not hold.
    if (!result) {
        failure = result;
        return {};
    }
    return token;
}

std::string replace_console_token(const std::filesystem::path& data_dir, FileResult& failure) {
    // Unlike ensure_console_token, this replaces any token in the file. Cookies signed with the
    // old token then fail signed_session, so every browser session ends.
    const std::string fresh = new_access_token();
    if (fresh.empty()) {
        failure = file_failure(FileStep::write, EIO, settings_file_path(data_dir));
        return {};
    }
    const FileResult result =
        write_settings(data_dir, gbk(kConsoleSection), {{gbk(kConsoleTokenKey), fresh}});
    if (!result) {
        failure = result;
        return {};
    }
    return fresh;
}

std::string ConsoleSessions::open(std::string_view token,
                                  std::chrono::system_clock::time_point now) {
    std::string payload = random_bytes(kSessionIdBytes);
    // No session is signed under an empty token, which signed_session would refuse anyway.
    if (payload.empty() || token.empty()) return {};
    const auto end = static_cast<uint64_t>(
        seconds_of(now) + std::chrono::duration_cast<std::chrono::seconds>(kLifetime).count());
    // The end time is appended with shifts from 56 down to 0, which is big-endian and matches the
    // reading in signed_session.
    for (int shift = 56; shift >= 0; shift -= 8)
        payload += static_cast<char>(end >> shift);
    const std::string signature = hmac_sha256(token, payload);
    if (signature.empty()) return {};
    return base64url_encode(payload) + "." + base64url_encode(signature);
}

bool ConsoleSessions::valid(std::string_view cookie_value, std::string_view token,
                            std::chrono::system_clock::time_point now) const {
    const std::optional<Session> session = signed_session(cookie_value, token);
    // The end time is exclusive: a cookie is refused from its end second on. The mutex is taken
    // only for the revocation lookup, after the signature holds.
    if (!session || seconds_of(now) >= session->end) return false;
    std::lock_guard lock(mutex_);
    return !revoked_.contains(session->id);
}

void ConsoleSessions::close(std::string_view cookie_value, std::string_view token,
                            std::chrono::system_clock::time_point now) {
    const std::optional<Session> session = signed_session(cookie_value, token);
    std::lock_guard lock(mutex_);
    // Revocations past their end are dropped on each logout, because an expired cookie is refused
    // anyway. This keeps the set limited to sessions that are still alive.
    std::erase_if(revoked_, [&](const auto& entry) { return entry.second <= now; });
    // A cookie that is forged or already expired is not recorded.
    if (!session || seconds_of(now) >= session->end) return;
    // The revocation is kept until the session's own signed end, keyed by its random ID.
    revoked_.emplace(session->id,
                     std::chrono::system_clock::time_point(std::chrono::seconds(session->end)));
}

std::string session_cookie(std::string_view value, bool tls) {
    // Max-Age is the same lifetime as the signed end, so the browser drops the cookie about when
    // the server stops accepting it.
    return std::string(ConsoleSessions::kCookieName) + "=" + std::string(value) + "; Max-Age=" +
           std::to_string(
               std::chrono::duration_cast<std::chrono::seconds>(ConsoleSessions::kLifetime)
                   .count()) +
           cookie_attributes(tls);
}

std::string cleared_session_cookie(bool tls) {
    // An empty value with Max-Age=0 deletes the cookie. The same Path and attributes make it
    // replace the cookie that session_cookie set.
    return std::string(ConsoleSessions::kCookieName) + "=; Max-Age=0" + cookie_attributes(tls);
}

// Pairs are split on ";" and trimmed, and the first pair whose name matches exactly wins; double
// quotes around the value are removed. Example: "a=1; s=\"xyz\"" with name "s" gives "xyz". A
// missing cookie gives "".
std::string cookie_value(std::string_view cookie_header, std::string_view name) {
    while (!cookie_header.empty()) {
        const size_t end = cookie_header.find(';');
        const std::string_view pair = trimmed(cookie_header.substr(0, end));
        cookie_header =
            end == std::string_view::npos ? std::string_view{} : cookie_header.substr(end + 1);
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos || trimmed(pair.substr(0, equals)) != name) continue;
        std::string_view value = trimmed(pair.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return {};
}

// Called with the mutex held. A record stays while its pause runs or while its latest failure is
// still inside kWindow.
void LoginLimiter::forget_stale(Time now) {
    std::erase_if(records_, [&](const auto& entry) {
        const Record& record = entry.second;
        const bool pausing = record.blocked_until && now < *record.blocked_until;
        const bool recent = !record.failures.empty() && now - record.failures.back() < kWindow;
        return !pausing && !recent;
    });
}

bool LoginLimiter::blocked(const std::string& address, Time now) {
    std::lock_guard lock(mutex_);
    const auto found = records_.find(address);
    return found != records_.end() && found->second.blocked_until &&
           now < *found->second.blocked_until;
}

void LoginLimiter::failed(const std::string& address, Time now) {
    std::lock_guard lock(mutex_);
    auto found = records_.find(address);
    if (found == records_.end()) {
        // When the map is full, stale records go first. If none is stale, the address whose last
        // attempt is oldest is evicted, so the map never grows past kMaxAddresses.
        if (records_.size() >= kMaxAddresses) forget_stale(now);
        if (records_.size() >= kMaxAddresses) {
            records_.erase(std::min_element(
                records_.begin(), records_.end(),
                [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
        }
        found = records_.emplace(address, Record{}).first;
    }
    Record& record = found->second;
    // `last` is updated even during a pause, so eviction order follows each address's latest
    // attempt.
    record.last = now;
    // Failures during a pause neither lengthen it nor count toward the next one.
    if (record.blocked_until && now < *record.blocked_until) return;  // already paused
    record.blocked_until.reset();
    // Only failures inside the sliding window count. An older failure is forgotten even if the
    // pause has not begun.
    std::erase_if(record.failures, [&](Time at) { return now - at >= kWindow; });
    record.failures.push_back(now);
    // Reaching kAttempts starts a pause from now and clears the count, so after the pause the
    // address starts afresh.
    if (record.failures.size() >= static_cast<size_t>(kAttempts)) {
        record.blocked_until = now + kPause;
        record.failures.clear();
    }
}

size_t LoginLimiter::addresses() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

ConsoleAccess::ConsoleAccess(std::function<std::string()> token, ConsoleClock clock,
                             std::function<std::chrono::steady_clock::time_point()> steady)
    : token_(std::move(token)), clock_(std::move(clock)), steady_(std::move(steady)) {}

AccessCheck ConsoleAccess::check(const HttpRequest& request) {
    // The token is read on each request, so a replaced token takes effect at once.
    const std::string token = token_();
    // A Bearer header decides the request by itself; a cookie sent with it is not looked at.
    if (const std::optional<std::string> bearer = bearer_of(request)) {
        // A paused address is refused before any comparison, so guesses made during the pause tell
        // it nothing.
        if (limiter_.blocked(request.peer, steady_()))
            return {429, "尝试次数过多，请一分钟后再试", false};
        // An empty token in the file means no access at all, never an empty Bearer's.
        if (!token.empty() && same_secret(*bearer, token)) return {};
        // Pauses are timed on the steady clock, so changing the wall clock neither ends nor
        // lengthens them.
        limiter_.failed(request.peer, steady_());
        return {401, "访问令牌不正确", false};
    }
    const std::string cookie =
        cookie_value(request.header("cookie").value_or(""), ConsoleSessions::kCookieName);
    // With neither a Bearer header nor a session cookie, the caller is asked for the token.
    if (cookie.empty()) return {401, "需要访问令牌", false};
    // Cookies are not guessed (they are signed), so the pause does not apply to them: a
    // stranger's wrong tokens from the same address must not lock the page out.
    if (!sessions_.valid(cookie, token, clock_())) return {401, "登录已失效，请重新登录", true};
    // A page of another site can make the browser send the cookie, but not this header
    // without the browser asking this server first, which it never allows.
    if (request.method != "GET" && request.method != "HEAD" &&
        request.header("x-requested-with").value_or("") != "korvane") {
        return {403, "缺少 X-Requested-With 请求头，拒绝跨站请求", true};
    }
    return {0, {}, true};
}

HttpResponse ConsoleAccess::login(const HttpRequest& request) {
    // The pause is checked before the body is parsed. A malformed body gets 400 and does not count
    // as a failed attempt.
    if (limiter_.blocked(request.peer, steady_()))
        return error_answer(429, "尝试次数过多，请一分钟后再试");
    // The parse does not throw: invalid JSON gives a discarded value, which is checked below.
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    // find is called only on an object; for any other JSON value, end() stands for "no token".
    const auto given = body.is_object() ? body.find("token") : body.end();
    if (body.is_discarded() || given == body.end() || !given->is_string())
        return error_answer(400, "请求内容应为 {\"token\": \"访问令牌\"}");
    const std::string token = token_();
    // Only a wrong or unconfigured token counts toward the address's pause.
    if (token.empty() || !same_secret(given->get_ref<const std::string&>(), token)) {
        limiter_.failed(request.peer, steady_());
        return error_answer(401, "访问令牌不正确");
    }
    const std::string cookie = sessions_.open(token, clock_());
    // A random generator or HMAC failure gives 500, not a cookie that could not be verified.
    if (cookie.empty()) return error_answer(500, "无法生成登录会话");
    HttpResponse response;
    response.status = 204;
    response.headers.emplace_back("Set-Cookie", session_cookie(cookie, request.tls));
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

HttpResponse ConsoleAccess::logout(const HttpRequest& request) {
    // Logout needs no valid session. It always clears the browser's cookie, and it revokes the
    // session only when the cookie's signature holds under the current token.
    const std::string cookie =
        cookie_value(request.header("cookie").value_or(""), ConsoleSessions::kCookieName);
    if (!cookie.empty()) sessions_.close(cookie, token_(), clock_());
    HttpResponse response;
    response.status = 204;
    response.headers.emplace_back("Set-Cookie", cleared_session_cookie(request.tls));
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

}  // namespace korvane
