// Tests of who may use the console: the token file, session cookies, the checks of each
// request, login and logout, and the pause after wrong tokens.
#include "console/console_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "files/file_io.h"
#include "shell/settings_file.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SystemTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

// The 64 characters of base64url; every character of a token must be one of them, and a long
// enough run of tokens must show each of them.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Stat's permission bits, setuid, setgid and sticky included; a failed stat is reported as a test
// failure and leaves the zeroed struct, so the mode then reads as 0.
mode_t mode_of(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// Two hundred tokens of 43 characters each give the 8600 characters counted below; 43 characters
// of six bits carry 258 bits. The set of tokens must end with 200 entries, so no two are equal.
TEST(AccessToken, IsFortyThreeCharactersOfBase64UrlAndNeverRepeats) {
    std::set<std::string> tokens;
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string token = new_access_token();
        ASSERT_EQ(token.size(), 43u) << token;
        for (const char c : token) {
            ASSERT_NE(kAlphabet.find(c), std::string_view::npos) << token;
            seen.insert(c);
        }
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 200u);
    // 8600 characters from a uniform source show all 64 (a hex or a narrow generator cannot).
    EXPECT_EQ(seen.size(), 64u);
}

// Equal contents, both empty included, are the same; a difference at the first byte, at the last
// byte or in length either way is not. The embedded NUL cases carry their lengths in the
// string_view, so the byte after the NUL is still compared.
TEST(AccessToken, SameSecretComparesWholeTexts) {
    const struct {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {"abcdef", "abcdef", true},
        {"", "", true},
        {"abcdef", "xbcdef", false},
        {"abcdef", "abcdex", false},
        {"abcdef", "abcde", false},
        {"abcde", "abcdef", false},
        {"", "a", false},
        {std::string_view("ab\0c", 4), std::string_view("ab\0d", 4), false},
        {std::string_view("ab\0", 3), "ab", false},  // a shorter text is not padded with zeros
    };
    // The message prints both texts, so a failing pair shows which case it was.
    for (const auto& c : cases) {
        EXPECT_EQ(same_secret(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

// Each test gets its own temporary directory, and file_ is the settings file there, where the
// token lives under its own section. put writes raw bytes and then sets the mode; its ASSERT only
// leaves put, not the test.
class TokenFileTest : public ::testing::Test {
  protected:
    TokenFileTest() : temp_("console-token"), dir_(temp_.path()), file_(settings_file_path(dir_)) {}
    void put(const Bytes& bytes, mode_t mode) const {
        std::ofstream(file_, std::ios::binary) << bytes;
        ASSERT_EQ(::chmod(file_.c_str(), mode), 0);
    }
    Bytes on_disk() const {
        Bytes bytes;
        EXPECT_TRUE(read_file(file_, bytes));
        return bytes;
    }

    test::TempDir temp_;
    fs::path dir_;
    fs::path file_;
};

// The user's text, comment, odd spacing and final line without a newline included, must survive
// byte for byte. The section is appended after a "\r\n", since the file does not end with one, and
// the file becomes 0600 once it holds a token.
TEST_F(TokenFileTest, EnsureCreatesOnceAndReplaceRenewsEachTimeTheOwnersOnly) {
    const Bytes before = gbk(
        "; 用户的注释\r\n[软件设置]\r\n间隔=15\r\n\r\n[提醒设置]\r\n桌面提醒=0\r\n其他=保留 \r\n"
        "[窗口]\r\nx=1");
    put(before, 0644);
    // The file has no console section yet, so there is nothing to read.
    EXPECT_EQ(read_console_token(dir_), "");

    // These tests treat a FileResult that converts to true as success and one that converts to
    // false as failure, despite its name.
    FileResult failure;
    const std::string first = ensure_console_token(dir_, failure);
    ASSERT_TRUE(failure);
    ASSERT_EQ(first.size(), 43u);
    EXPECT_EQ(on_disk(), before + "\r\n" + gbk("[网页控制台]\r\n访问令牌=") + first + "\r\n");
    EXPECT_EQ(mode_of(file_), 0600u);
    EXPECT_EQ(read_console_token(dir_), first);

    // A second ensure returns the stored token and does not make a new one.
    EXPECT_EQ(ensure_console_token(dir_, failure), first);
    ASSERT_TRUE(failure);

    // Replace writes a new token into the same section at the same place; the rest of the file is
    // as before.
    const std::string second = replace_console_token(dir_, failure);
    ASSERT_TRUE(failure);
    ASSERT_EQ(second.size(), 43u);
    EXPECT_NE(second, first);
    EXPECT_EQ(on_disk(), before + "\r\n" + gbk("[网页控制台]\r\n访问令牌=") + second + "\r\n");
    EXPECT_EQ(mode_of(file_), 0600u);
    EXPECT_EQ(read_console_token(dir_), second);
    EXPECT_EQ(ensure_console_token(dir_, failure), second);

    // Writes of other features keep the file private while it holds the token.
    ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
    // A write by the interval setting over a 0644 file that holds the token must leave it 0600,
    // and must keep the token.
    ASSERT_TRUE(write_interval_setting(dir_, "20"));
    EXPECT_EQ(mode_of(file_), 0600u);
    EXPECT_EQ(read_console_token(dir_), second);
}

// Without a file, the section is the whole content, with no leading "\r\n".
TEST_F(TokenFileTest, EnsureWithoutAFileMakesAPrivateOne) {
    FileResult failure;
    const std::string token = ensure_console_token(dir_, failure);
    ASSERT_TRUE(failure);
    EXPECT_EQ(on_disk(), gbk("[网页控制台]\r\n访问令牌=") + token + "\r\n");
    EXPECT_EQ(mode_of(file_), 0600u);
}

// A token the user wrote in by hand is the token, and the file is made private untouched.
TEST_F(TokenFileTest, EnsureKeepsAWrittenTokenAndHidesItsFile) {
    // LF line endings, spaces around '=', quotes and a trailing space: the token is still read as
    // my-own-token. Only the mode may change; the bytes must not.
    const Bytes before = gbk("[网页控制台]\n访问令牌 = \"my-own-token\" \n[其他]\nk=v\n");
    put(before, 0644);
    FileResult failure;
    EXPECT_EQ(ensure_console_token(dir_, failure), "my-own-token");
    EXPECT_TRUE(failure);
    EXPECT_EQ(on_disk(), before);
    EXPECT_EQ(mode_of(file_), 0600u);
}

// A directory where the settings file should be makes both ensure and replace fail with an empty
// token. failure is reset between the calls so that the second verdict is its own.
TEST_F(TokenFileTest, AnUnreadableFileGivesNoTokenAndIsNotReplaced) {
    fs::create_directories(file_);  // a directory where the file should be
    FileResult failure;
    EXPECT_EQ(ensure_console_token(dir_, failure), "");
    EXPECT_FALSE(failure);
    failure = {};
    EXPECT_EQ(replace_console_token(dir_, failure), "");
    EXPECT_FALSE(failure);
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_EQ(read_console_token(dir_), "");
}

// Every request goes to /api/x. peer is the address that wrong tokens are counted by, so requests
// from different peers are paused separately.
HttpRequest request(std::string method, HttpFields headers, std::string body = {},
                    std::string peer = "192.0.2.7") {
    HttpRequest r;
    r.method = std::move(method);
    r.path = "/api/x";
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.peer = std::move(peer);
    return r;
}
// A POST with Authorization "Bearer <token>"; header names are lower case here, and lookup does
// not depend on case.
HttpRequest bearer(const std::string& token, std::string peer = "192.0.2.7") {
    return request("POST", {{"authorization", "Bearer " + token}}, {}, std::move(peer));
}
// The session cookie sits between two unrelated cookies, so the check must find it by name.
// requested_with adds the X-Requested-With value that cookie requests with methods other than GET
// and HEAD need.
HttpRequest with_cookie(const std::string& value, std::string method = "GET",
                        bool requested_with = false) {
    HttpFields headers{{"cookie", "theme=dark; korvane_session=" + value + "; lang=zh"}};
    if (requested_with) headers.emplace_back("x-requested-with", "korvane");
    return request(std::move(method), std::move(headers));
}
// A JSON body with the token as a string, as the login page sends it.
HttpRequest login_with(const std::string& token) {
    return request("POST", {}, R"({"token": ")" + token + R"("})");
}
// Returns the first header named exactly "Set-Cookie", or an empty text when the answer sets none.
std::string set_cookie_of(const HttpResponse& response) {
    for (const auto& [name, value] : response.headers) {
        if (name == "Set-Cookie") return value;
    }
    return {};
}

// A console over clocks and a token the test sets.
struct Rig {
    // The three callables read token, now and steady at each call, so a test that changes these
    // fields changes what access sees from then on. Copies are deleted because a copy's callables
    // would still read the original's fields.
    Rig() : access([this] { return token; }, [this] { return now; }, [this] { return steady; }) {}
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The session cookie's value after a login with the right token.
    std::string logged_in() {
        // Logs in with the right token and cuts the value out of "korvane_session=<value>; ...".
        // For "korvane_session=abc.def; Max-Age=604800" the prefix is 16 characters and ';' is at
        // 23, so the value is substr(16, 7), "abc.def".
        const HttpResponse answer = access.login(login_with(token));
        EXPECT_EQ(answer.status, 204);
        const std::string header = set_cookie_of(answer);
        const std::string prefix = "korvane_session=";
        EXPECT_EQ(header.rfind(prefix, 0), 0u) << header;
        return header.substr(prefix.size(), header.find(';') - prefix.size());
    }

    // A new token for each Rig, so no two cases share one.
    std::string token = new_access_token();
    // A fixed wall-clock time for cookie lifetimes, with half a second to show that fractions are
    // handled.
    SystemTime now = SystemTime(1'800'000'000s) + 500ms;
    // The steady clock that pauses after wrong tokens are measured on; it is separate from now.
    SteadyTime steady = SteadyTime(1000h);
    ConsoleAccess access;
};

// Gives each test its own Rig whose fields it uses directly.
class AccessTest : public ::testing::Test, protected Rig {};

// Status 0 lets a request through; 401 means no valid credentials, 403 a cookie on a
// state-changing request without the header, and 429 a paused address. by_cookie tells whether a
// session cookie was the credential judged.
TEST(Access, EachRequestIsLetThroughOrRefused) {
    const struct {
        const char* name;
        std::function<HttpRequest(Rig&)> make;
        int status;
        bool by_cookie;
    } cases[] = {
        {"no credentials",
         [](Rig&) {
             return request("GET", {{"cookie", "a=b"}});
         },
         401, false},
        {"wrong bearer", [](Rig&) { return bearer(new_access_token()); }, 401, false},
        {"right bearer", [](Rig& t) { return bearer(t.token); }, 0, false},
        {"right bearer, scheme in lower case",
         [](Rig& t) {
             return request("POST", {{"authorization", "bearer " + t.token}});
         },
         0, false},
        {"right token under another scheme",
         [](Rig& t) {
             return request("GET", {{"authorization", "Basic " + t.token}});
         },
         401, false},
        {"bearer prefix of the token", [](Rig& t) { return bearer(t.token.substr(0, 42)); }, 401,
         false},
        {"empty bearer while no token is set",
         [](Rig& t) {
             // With no token set, an empty Bearer must not match the empty token.
             t.token.clear();
             return bearer("");
         },
         401, false},
        {"cookie of a session while no token is set",
         [](Rig& t) {
             // The cookie was signed while a token existed; clearing the token must refuse it.
             const std::string cookie = t.logged_in();
             t.token.clear();
             return with_cookie(cookie);
         },
         401, true},
        {"valid cookie, GET", [](Rig& t) { return with_cookie(t.logged_in()); }, 0, true},
        {"valid cookie, HEAD", [](Rig& t) { return with_cookie(t.logged_in(), "HEAD"); }, 0, true},
        {"valid cookie, POST without the header",
         [](Rig& t) { return with_cookie(t.logged_in(), "POST"); }, 403, true},
        {"valid cookie, DELETE without the header",
         [](Rig& t) { return with_cookie(t.logged_in(), "DELETE"); }, 403, true},
        {"valid cookie, POST with another header value",
         [](Rig& t) {
             HttpRequest r = with_cookie(t.logged_in(), "POST");
             r.headers.emplace_back("x-requested-with", "XMLHttpRequest");
             return r;
         },
         403, true},
        {"valid cookie, POST with the header",
         [](Rig& t) { return with_cookie(t.logged_in(), "POST", true); }, 0, true},
        {"cookie signed under the token before it was replaced",
         [](Rig& t) {
             const std::string cookie = t.logged_in();
             // Replacing the token refuses every cookie signed under the old one.
             t.token = new_access_token();
             return with_cookie(cookie);
         },
         401, true},
        {"cookie a second before its week ends",
         [](Rig& t) {
             const std::string cookie = t.logged_in();
             // The week is 604800 seconds, the cookie's Max-Age; a second before its end it still
             // holds.
             t.now += std::chrono::days(7) - 1s;
             return with_cookie(cookie);
         },
         0, true},
        {"cookie a second after its week",
         [](Rig& t) {
             const std::string cookie = t.logged_in();
             t.now += std::chrono::days(7) + 1s;
             return with_cookie(cookie);
         },
         401, true},
        {"cookie with a changed signature",
         [](Rig& t) {
             std::string cookie = t.logged_in();
             // The last character lies in the signature after the '.'; swapping A and B always
             // changes it.
             cookie.back() = cookie.back() == 'A' ? 'B' : 'A';
             return with_cookie(cookie);
         },
         401, true},
        {"cookie with a changed session",
         [](Rig& t) {
             std::string cookie = t.logged_in();
             // Changes an early character of the part before the '.', which the signature must
             // cover.
             cookie[3] = cookie[3] == 'A' ? 'B' : 'A';
             return with_cookie(cookie);
         },
         401, true},
        {"cookie with the payload of another session",
         [](Rig& t) {
             const std::string a = t.logged_in();
             const std::string b = t.logged_in();
             // The part before the '.' of one session, joined to the '.' and signature of the
             // other.
             return with_cookie(a.substr(0, a.find('.')) + b.substr(b.find('.')));
         },
         401, true},
        {"cookie without its signature",
         [](Rig& t) {
             const std::string cookie = t.logged_in();
             // Keeps the '.' but leaves the signature empty.
             return with_cookie(cookie.substr(0, cookie.find('.') + 1));
         },
         401, true},
        {"cookie of a session logged out",
         [](Rig& t) {
             const std::string cookie = t.logged_in();
             // Logout revokes this session, though its cookie is still correctly signed and within
             // its week.
             t.access.logout(with_cookie(cookie, "POST", true));
             return with_cookie(cookie);
         },
         401, true},
        {"cookie of another session than the one logged out",
         [](Rig& t) {
             const std::string kept = t.logged_in();
             // Revoking a second session leaves the first one valid.
             t.access.logout(with_cookie(t.logged_in(), "POST", true));
             return with_cookie(kept);
         },
         0, true},
        {"bearer needs no X-Requested-With",
         [](Rig& t) {
             HttpRequest r = bearer(t.token);
             // A DELETE with a Bearer token needs no X-Requested-With; only cookie requests do.
             r.method = "DELETE";
             return r;
         },
         0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        const HttpRequest r = c.make(t);
        const AccessCheck verdict = t.access.check(r);
        EXPECT_EQ(verdict.status, c.status);
        // An error text is given exactly when the request is refused.
        EXPECT_EQ(verdict.status == 0, verdict.error.empty()) << verdict.error;
        EXPECT_EQ(verdict.by_cookie, c.by_cookie);
    }
}

// A right token answers 204 with an empty body and an HttpOnly cookie, without Secure when not
// over TLS. Wrong or empty tokens answer 401, and malformed bodies answer 400; every refusal has
// an "error" in its body and sets no cookie.
TEST_F(AccessTest, LoginAnswersEachBody) {
    const struct {
        const char* name;
        std::function<std::string(const std::string& token)> body;
        int status;
    } cases[] = {
        {"right token", [](const std::string& t) { return R"({"token":")" + t + R"("})"; }, 204},
        {"wrong token", [](const std::string&) { return R"({"token":"nope"})"; }, 401},
        {"empty token", [](const std::string&) { return R"({"token":""})"; }, 401},
        {"not JSON", [](const std::string&) { return R"({"token":)"; }, 400},
        {"empty body", [](const std::string&) { return ""; }, 400},
        {"an array", [](const std::string& t) { return R"([")" + t + R"("])"; }, 400},
        {"no token key", [](const std::string&) { return R"({"password":"x"})"; }, 400},
        {"token not a string", [](const std::string&) { return R"({"token":5})"; }, 400},
        {"invalid UTF-8", [](const std::string&) { return "{\"token\":\"\xff\xfe\"}"; }, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse answer = access.login(request("POST", {}, c.body(token)));
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 204) {
            EXPECT_EQ(answer.body, "");
            const std::string cookie = set_cookie_of(answer);
            EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
            EXPECT_EQ(cookie.find("Secure"), std::string::npos) << cookie;
        } else {
            EXPECT_EQ(set_cookie_of(answer), "");
            EXPECT_NE(answer.body.find("\"error\""), std::string::npos) << answer.body;
        }
    }
    // Malformed bodies are not guesses, the two wrong tokens are: eight more block.
    for (int i = 0; i < 8; ++i)
        access.login(request("POST", {}, R"({"token":"x"})"));
    // The two 401s above and the eight here make ten failures, so even the right token is refused
    // with 429; the seven 400s are not counted.
    EXPECT_EQ(access.login(login_with(token)).status, 429);
}

TEST_F(AccessTest, NoTokenMeansNoLogin) {
    token.clear();
    // Sending the empty token does not log in while the token is empty.
    EXPECT_EQ(access.login(request("POST", {}, R"({"token":""})")).status, 401);
}

TEST_F(AccessTest, LoginUnderTlsSetsASecureCookieAndLogoutClearsIt) {
    HttpRequest login = login_with(token);
    login.tls = true;
    const std::string cookie = set_cookie_of(access.login(login));
    EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;

    // The 16 characters skipped are "korvane_session=".
    HttpRequest out = with_cookie(cookie.substr(16, cookie.find(';') - 16), "POST", true);
    out.tls = true;
    const HttpResponse answer = access.logout(out);
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(set_cookie_of(answer),
              "korvane_session=; Max-Age=0; Path=/; HttpOnly; "
              "SameSite=Strict; Secure");
    // Without a cookie there is nothing to revoke, but the answer is the same.
    EXPECT_EQ(access.logout(request("POST", {})).status, 204);
}

// Five wrong Bearer tokens and four wrong logins make nine failures. The right token still passes
// after them and does not reset the count, so the next wrong one is the tenth.
TEST_F(AccessTest, WrongTokensFromOneAddressPauseItWhateverItSendsNext) {
    const std::string session = logged_in();
    // Wrong Bearer tokens and wrong logins count alike.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(access.check(bearer("wrong")).status, 401);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(access.login(request("POST", {}, R"({"token":"x"})")).status, 401);
    EXPECT_EQ(access.check(bearer(token)).status, 0) << "nine are allowed";
    EXPECT_EQ(access.check(bearer("wrong")).status, 401);

    // The address is paused now, for the right token and for login alike.
    EXPECT_EQ(access.check(bearer(token)).status, 429);
    EXPECT_EQ(access.login(login_with(token)).status, 429);
    // Another address, and the page's signed cookie from this one, are not held up.
    EXPECT_EQ(access.check(bearer(token, "198.51.100.1")).status, 0);
    // A cookie request from the paused address is still let through.
    EXPECT_EQ(access.check(with_cookie(session)).status, 0);

    // On the steady clock, 59 s after the tenth failure the pause holds, and at 60 s it has ended.
    steady += 59s;
    EXPECT_EQ(access.check(bearer(token)).status, 429);
    steady += 1s;
    EXPECT_EQ(access.check(bearer(token)).status, 0);
}

// Ten failures span nine gaps: at 6666 ms apart they take 59.994 s and block; at 6667 ms they take
// 60.003 s, so the first has left the minute by the tenth.
TEST(LoginLimiterTest, TenFailuresWithinAMinuteBlock) {
    const SteadyTime start(5000s);
    const struct {
        std::chrono::milliseconds apart;  // between consecutive failures
        bool blocked;
    } cases[] = {
        {0ms, true},     {6s, true},  // ten within 54 s
        {6666ms, true},               // ten within 59.994 s
        {6667ms, false},              // the first has left the minute when the tenth comes
        {7s, false},     {2min, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apart.count());
        LoginLimiter limiter;
        SteadyTime at = start;
        // Time moves only between failures, so the check after the loop is at the moment of the
        // last one.
        for (int i = 0; i < LoginLimiter::kAttempts; ++i) {
            EXPECT_FALSE(limiter.blocked("a", at)) << i;
            limiter.failed("a", at);
            if (i + 1 < LoginLimiter::kAttempts) at += c.apart;
        }
        EXPECT_EQ(limiter.blocked("a", at), c.blocked);
        // Another address is unaffected by the failures of "a".
        EXPECT_FALSE(limiter.blocked("b", at));
        if (c.blocked) {
            // The pause lasts from the last failure to 60 s after it, and ends at exactly 60 s.
            EXPECT_TRUE(limiter.blocked("a", at + 59s));
            EXPECT_FALSE(limiter.blocked("a", at + 60s));
            // Released with a clean slate: one more failure does not block again.
            limiter.failed("a", at + 60s);
            // The released address starts over, so a single failure does not pause it again.
            EXPECT_FALSE(limiter.blocked("a", at + 60s));
        }
    }
}

// Each address fails once, a millisecond after the last, until 500 more than the limit have come;
// the limiter keeps exactly kMaxAddresses records.
TEST(LoginLimiterTest, AFloodOfAddressesStaysBounded) {
    LoginLimiter limiter;
    const SteadyTime start(5000s);
    for (size_t i = 0; i < LoginLimiter::kMaxAddresses + 500; ++i)
        limiter.failed("10.0." + std::to_string(i), start + std::chrono::milliseconds(i));
    EXPECT_EQ(limiter.addresses(), LoginLimiter::kMaxAddresses);

    // The newest are the ones kept: one of them still counts towards its pause.
    const std::string recent = "10.0." + std::to_string(LoginLimiter::kMaxAddresses + 499);
    // The newest address already has one failure, so kAttempts - 1 more pause it; this shows its
    // record was kept.
    const SteadyTime later = start + 40s;
    for (int i = 1; i < LoginLimiter::kAttempts; ++i)
        limiter.failed(recent, later);
    EXPECT_TRUE(limiter.blocked(recent, later));

    // Once their minute has passed, the quiet records go before any recent one is dropped;
    // a paused address is kept until its pause ends.
    const SteadyTime after = later + 30s;
    // Thirty seconds into the pause, a new address leaves only two records: the paused one and the
    // new one. The quiet records have been dropped, and the pause still holds.
    limiter.failed("203.0.113.9", after);
    EXPECT_EQ(limiter.addresses(), 2u);
    EXPECT_TRUE(limiter.blocked(recent, after));
}

// Max-Age 604800 is seven days of seconds; Secure comes last and only under TLS, and the cleared
// cookie has an empty value and Max-Age=0.
TEST(SessionCookie, CarriesItsAttributes) {
    EXPECT_EQ(session_cookie("abc.def", false),
              "korvane_session=abc.def; Max-Age=604800; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(session_cookie("abc.def", true),
              "korvane_session=abc.def; Max-Age=604800; Path=/; HttpOnly; SameSite=Strict; "
              "Secure");
    EXPECT_EQ(cleared_session_cookie(false),
              "korvane_session=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict");
}

// Spaces around the name and value are trimmed and quotes removed. The first of two values wins,
// and a value may hold '='. A name alone gives "", and names must match exactly, case included;
// empty segments are skipped.
TEST(SessionCookie, ValueIsFoundInACookieHeader) {
    const struct {
        const char* header;
        const char* value;
    } cases[] = {
        {"korvane_session=v1", "v1"},
        {"a=1; korvane_session=v1; b=2", "v1"},
        {"a=1;korvane_session=v1;b=2", "v1"},
        {"  korvane_session =  v1 ; b=2", "v1"},
        {"korvane_session=\"v1\"", "v1"},
        {"korvane_session=v1; korvane_session=v2", "v1"},
        {"korvane_session=a=b", "a=b"},
        {"", ""},
        {"a=1; b=2", ""},
        {"korvane_session", ""},
        {"korvane_sessionx=v1; xkorvane_session=v2", ""},
        {"Korvane_Session=v1", ""},  // names are case-sensitive
        {";;; korvane_session=v1", "v1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cookie_value(c.header, "korvane_session"), c.value) << c.header;
}

// Sessions are checked here without requests: a cookie holds only under the token it was opened
// with. At exactly kLifetime after opening it has expired, so the end of the lifetime is excluded.
TEST(SessionCookie, ValidOnlyUnderItsTokenAndWithinItsWeek) {
    ConsoleSessions sessions;
    const SystemTime now(1'800'000'000s);
    const std::string cookie = sessions.open("token-a", now);
    EXPECT_TRUE(sessions.valid(cookie, "token-a", now));
    EXPECT_FALSE(sessions.valid(cookie, "token-b", now));
    EXPECT_FALSE(sessions.valid(cookie, "", now));
    EXPECT_FALSE(sessions.valid(cookie, "token-a", now + ConsoleSessions::kLifetime));
    // An empty token opens no session and gives an empty cookie.
    EXPECT_EQ(sessions.open("", now), "") << "no session without a token";
    // Closing under another token revokes nothing.
    sessions.close(cookie, "token-b", now);
    EXPECT_TRUE(sessions.valid(cookie, "token-a", now));
    sessions.close(cookie, "token-a", now);
    EXPECT_FALSE(sessions.valid(cookie, "token-a", now));
}

// Header names match in any case and give the first of repeated headers. Argument names match only
// exactly, again giving the first; an absent name gives nullopt.
TEST(HttpRequestFields, HeadersMatchInAnyCaseArgumentsExactly) {
    HttpRequest r;
    r.headers = {{"x-requested-with", "korvane"}, {"cookie", "a"}, {"cookie", "b"}};
    r.args = {{"id", "1"}, {"Id", "2"}, {"id", "3"}};
    EXPECT_EQ(r.header("X-Requested-With"), "korvane");
    EXPECT_EQ(r.header("cookie"), "a");
    EXPECT_EQ(r.header("authorization"), std::nullopt);
    EXPECT_EQ(r.arg("id"), "1");
    EXPECT_EQ(r.arg("Id"), "2");
    EXPECT_EQ(r.arg("ID"), std::nullopt);
}

}  // namespace
}  // namespace korvane
