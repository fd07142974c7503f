// Throttle answers: statuses, the user's phrases on GBK pages, and Retry-After values.
#include "pacing/throttle_answer.h"

#include <gtest/gtest.h>

#include "text/code_page.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::sys_days;
using std::chrono::system_clock;

Text sys(const char* utf8) {
    return gbk_from_utf8(utf8);
}

TEST(ThrottlePhrases, SplitTrimAndDropBlanks) {
    const struct {
        const char* setting;
        std::vector<const char*> phrases;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"||", {}},
        {"验证码", {"验证码"}},
        {"验证码|访问受限", {"验证码", "访问受限"}},
        {" 验证码 |\t访问受限\t| ", {"验证码", "访问受限"}},
        {"　滑块　|", {"滑块"}},                   // full-width spaces
        {"验证码｜请稍后", {"验证码", "请稍后"}},  // the full-width bar an input method types
        {"a b|| c ", {"a b", "c"}},                // inner spaces stay
        {"亅|x", {"亅", "x"}},                     // 亅 is 81 7C: its trail byte is no bar
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        TextList expected;
        for (const char* p : c.phrases)
            expected.push_back(sys(p));
        EXPECT_EQ(parse_throttle_phrases(sys(c.setting)), expected);
    }
}

TEST(ThrottleSign, StatusesAndPhrasesOnUnrecognisedPages) {
    const TextList phrases = parse_throttle_phrases(sys("验证码|Access Denied"));
    const struct {
        const char* name;
        int status;
        const char* page;
        bool recognised;
        ThrottleSign sign;
    } cases[] = {
        {"429", 429, "", false, ThrottleSign::status},
        {"403", 403, "", false, ThrottleSign::status},
        {"503", 503, "", false, ThrottleSign::status},
        {"status wins over a page", 429, "月销150笔", true, ThrottleSign::status},
        {"500 is a failure", 500, "验证码", false, ThrottleSign::none},
        {"404 is a failure", 404, "", false, ThrottleSign::none},
        {"no response", 0, "", false, ThrottleSign::none},
        {"phrase on a 200 page", 200, "<p>请输入验证码</p>", false, ThrottleSign::phrase},
        {"ASCII without case", 200, "<h1>ACCESS denied</h1>", false, ThrottleSign::phrase},
        {"recognised page keeps its words", 200, "月销150笔 验证码", true, ThrottleSign::none},
        {"phrase on a 302", 302, "验证码", false, ThrottleSign::none},
        {"other page", 200, "<html>busy</html>", false, ThrottleSign::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(throttle_sign(c.status, sys(c.page), c.recognised, phrases), c.sign);
    }
}

TEST(ThrottleSign, PhrasesMatchWholeCharactersOnly) {
    // 溃码 is C0 A3 C2 EB; its middle bytes A3 C2 spell Ｂ, which the page does not hold.
    const Text page = sys("溃码");
    ASSERT_EQ(page.substr(1, 2), sys("Ｂ"));
    EXPECT_EQ(throttle_sign(200, page, false, {sys("Ｂ")}), ThrottleSign::none);
    EXPECT_EQ(throttle_sign(200, page, false, {sys("码")}), ThrottleSign::phrase);
    // No phrases: only statuses count.
    EXPECT_EQ(throttle_sign(200, sys("验证码"), false, parse_throttle_phrases({})),
              ThrottleSign::none);
}

// 2026-03-15 12:00:00 UTC, a Sunday.
system_clock::time_point noon() {
    using namespace std::chrono;
    return sys_days(year(2026) / March / 15) + 12h;
}

TEST(RetryAfter, DeltaSecondsAndDates) {
    const struct {
        const char* value;
        std::optional<milliseconds> wait;
    } cases[] = {
        {"0", 0ms},
        {"2", 2s},
        {" 120\t", 120s},
        {"007", 7s},
        {"3600", 1h},
        {"3601", 1h},
        {"99999999999999999999999999", 1h},
        {"-5", 0ms},
        {"Sun, 15 Mar 2026 12:00:30 GMT", 30s},
        {"Sun, 15 Mar 2026 12:00:00 GMT", 0ms},
        {"Sun, 15 Mar 2026 11:59:00 GMT", 0ms},  // past
        {"Sun, 15 Mar 2026 14:00:00 GMT", 1h},   // capped
        {"Mon, 16 Mar 2026 00:00:00 GMT", 1h},
        {"Sun, 01 Mar 2026 12:00:00 GMT", 0ms},
        {"sun, 15 mar 2026 12:01:00 gmt", 60s},   // letter case forgiven
        {"Sunday, 15-Mar-26 12:00:10 GMT", 10s},  // RFC 850
        {"Sunday, 15-Mar-76 12:00:10 GMT", 1h},   // 2076: 50 years ahead, still this century
        {"Sunday, 15-Mar-77 12:00:10 GMT", 0ms},  // 1977, not 2077
        {"Sun Mar 15 12:00:05 2026", 5s},         // asctime
        {"Sun Mar  1 12:00:05 2026", 0ms},
        {"Sun, 15 Mar 2026 12:00:60 GMT", 60s},  // a leap second is allowed by the grammar
        // Years beyond what the clock's nanoseconds hold, either way.
        {"Sun, 06 Nov 8140 08:49:37 GMT", 1h},
        {"Mon, 01 Jan 0001 00:00:00 GMT", 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_retry_after(c.value, noon()), c.wait);
    }
    // A date is counted from the moment itself, not its whole second.
    EXPECT_EQ(parse_retry_after("Sun, 15 Mar 2026 12:00:30 GMT", noon() + 250ms), 29750ms);
    EXPECT_EQ(parse_retry_after("Sun, 15 Mar 2026 12:00:00 GMT", noon() + 250ms), 0ms);
}

TEST(RetryAfter, GarbageGivesNothing) {
    for (const char* value : {
             "",
             "   ",
             "soon",
             "1.5",
             "+5",
             "5s",
             "5 6",
             "-",
             "--5",
             "Sun, 15 Mar 2026 12:00:30",         // no zone
             "Sun, 15 Mar 2026 12:00:30 UTC",     // not GMT
             "Sun, 15 Mar 2026 12:00:30 GMT x",   // trailing text
             "Sun, 31 Feb 2026 12:00:30 GMT",     // no such day
             "Sun, 15 Mar 2026 24:00:00 GMT",     // no such hour
             "Sun, 15 Mar 2026 12:60:00 GMT",     // no such minute
             "Sun, 15 Foo 2026 12:00:00 GMT",     // no such month
             "Xyz, 15 Mar 2026 12:00:00 GMT",     // no such day name
             "Sun, 5 Mar 2026 12:00:00 GMT",      // one-digit day
             "Sunday, 15 Mar 2026 12:00:00 GMT",  // long day name in a fixdate
             "Sun, 15-Mar-26 12:00:00 GMT",       // short day name in an RFC 850 date
             "Sun Mar 15 12:00:05 2026 GMT",
             "2026-03-15T12:00:30Z",
         }) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parse_retry_after(value, noon()), std::nullopt);
    }
}

TEST(RetryAfter, DatesRoundUpAgainstAFractionalNow) {
    // Half a second before the date: the wait is the half second, never less.
    EXPECT_EQ(parse_retry_after("Sun, 15 Mar 2026 12:00:01 GMT", noon() + 500ms), 500ms);
    EXPECT_EQ(parse_retry_after("Sun, 15 Mar 2026 12:00:01 GMT", noon() + 999999us), 1ms);
}

}  // namespace
}  // namespace korvane
