// The throttling loopback marketplace itself: its bucket counts and refills per host, its
// Retry-After reads back as the wait it meant, and its scripted answers reach the real probes
// in order.
#include "support/throttling_marketplace.h"

#include <gtest/gtest.h>

#include "pacing/throttle_answer.h"
#include "pacing_doubles.h"
#include "probes/hosts.h"
#include "probes/probes.h"
#include "support/http_test_client.h"
#include "text/code_page.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::Arrival;
using test::RateLimit;
using test::RetryAfterForm;
using test::ScriptedAnswer;
using test::ThrottlingMarketplace;

const std::string kItemPath = "/cache/wdetail/5.0/?id=520000000001";

TEST(ThrottlingMarketplace, BucketPerHostCountsAndRefills) {
    test::ManualClock clock;
    ThrottlingMarketplace market(clock.function());
    ASSERT_TRUE(market.running());
    const std::string limited = market.host("item");
    const std::string free = market.host("shop");
    market.limit(limited, RateLimit{4, 2, RetryAfterForm::seconds, 3});

    const auto get = [&](const std::string& host) {
        return test::http_call({"GET", market.url(host, kItemPath)});
    };
    const struct {
        std::chrono::milliseconds advance;
        int status;
    } steps[] = {
        {0ms, 200},   {0ms, 200}, {0ms, 429}, {0ms, 429},  // a burst of 2, then none left
        {125ms, 429},                                      // half a token back
        {125ms, 200}, {0ms, 429},                          // a whole one after a quarter second
        {10s, 200},   {0ms, 200}, {0ms, 429},              // refilled to the burst, no more
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(step++);
        clock.advance(s.advance);
        const test::HttpAnswer a = get(limited);
        EXPECT_EQ(a.status, s.status);
        if (s.status == 429) {
            EXPECT_EQ(a.header("retry-after"), "3");
        } else {
            EXPECT_NE(a.body.find("月销"), std::string::npos);
        }
        EXPECT_EQ(get(free).status, 200) << "another host is not limited";
    }
    const std::vector<Arrival> log = market.arrivals_at(limited);
    ASSERT_EQ(log.size(), std::size(steps));
    EXPECT_EQ(log[2].answer, ScriptedAnswer::Kind::status);
    EXPECT_EQ(log[2].retry_after, "3");
    EXPECT_EQ(log[5].at - log[0].at, 250ms) << "arrivals carry the marketplace's clock";
    EXPECT_EQ(market.arrivals().size(), 2 * std::size(steps));
}

TEST(ThrottlingMarketplace, RetryAfterFormsReadBackAsTheWaitMeant) {
    // A wall clock 0.3 s into a second: a date, in whole seconds, must not ask for less.
    const auto wall = std::chrono::sys_days(std::chrono::year(2026) / 3 / 15) + 12h + 300ms;
    ThrottlingMarketplace market({}, [wall] { return wall; });
    const std::string host = market.host("item");
    market.script(host, {ScriptedAnswer::throttle(429, RetryAfterForm::http_date, 5),
                         ScriptedAnswer::throttle(503, RetryAfterForm::seconds, 7),
                         ScriptedAnswer::throttle(403)});
    const auto get = [&] { return test::http_call({"GET", market.url(host, kItemPath)}); };

    const test::HttpAnswer dated = get();
    EXPECT_EQ(dated.status, 429);
    EXPECT_EQ(dated.header("retry-after"), "Sun, 15 Mar 2026 12:00:06 GMT");
    EXPECT_EQ(parse_retry_after(dated.header("retry-after"), wall), 5700ms);

    const test::HttpAnswer seconds = get();
    EXPECT_EQ(seconds.status, 503);
    EXPECT_EQ(parse_retry_after(seconds.header("retry-after"), wall), 7s);

    const test::HttpAnswer bare = get();
    EXPECT_EQ(bare.status, 403);
    EXPECT_EQ(bare.header("retry-after"), "");
    EXPECT_EQ(get().status, 200) << "the script is spent";
}

TEST(ThrottlingMarketplace, ScriptedAnswersReachTheProbesInOrder) {
    ThrottlingMarketplace market;
    const std::string host = market.host("item");
    const std::string other = market.host("shop");
    set_market_hosts({host, other, other, other, other, other});
    market.script(host,
                  {ScriptedAnswer::throttle(503, RetryAfterForm::seconds, 1),
                   ScriptedAnswer::throttle(403), ScriptedAnswer::reset(), ScriptedAnswer::reset(),
                   ScriptedAnswer::verification("请输入验证码"), ScriptedAnswer::page()});
    const TextList phrases = parse_throttle_phrases(gbk("验证码"));
    const struct {
        int status;
        TransferError error;
        ThrottleSign sign;
        bool item_page;
        size_t requests;  // that the probe's one try made
    } expected[] = {
        {503, TransferError::none, ThrottleSign::status, false, 1},
        {403, TransferError::none, ThrottleSign::status, false, 1},
        // The client tries a request again, once, on a new connection when its kept-alive
        // connection is reset: two resets make one failed try.
        {0, TransferError::broken, ThrottleSign::none, false, 2},
        {200, TransferError::none, ThrottleSign::phrase, false, 1},
        {200, TransferError::none, ThrottleSign::none, true, 1},
        {200, TransferError::none, ThrottleSign::none, true, 1},  // after the script
    };
    size_t requests = 0;
    int step = 0;
    for (const auto& e : expected) {
        SCOPED_TRACE(step++);
        // One try each: the pacer, not the probe, decides when to ask again.
        const PageResult r = fetch_item_page("520000000001", 1);
        const bool item_page = text_find(r.page, gbk("月销")) != -1;
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(r.error, e.error);
        EXPECT_EQ(item_page, e.item_page);
        EXPECT_EQ(throttle_sign(r.status, r.page, item_page, phrases), e.sign);
        requests += e.requests;
        EXPECT_EQ(market.arrivals_at(host).size(), requests);
    }
    EXPECT_EQ(market.scripted_left(host), 0u);
    const auto log = market.arrivals_at(host);
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[2].answer, ScriptedAnswer::Kind::reset);
    EXPECT_EQ(log[3].answer, ScriptedAnswer::Kind::reset);
    EXPECT_NE(log[2].connection, log[3].connection);
    EXPECT_EQ(log[2].connection, log[1].connection) << "the first reset hit a kept-alive one";
    EXPECT_TRUE(market.arrivals_at(other).empty());
    set_market_hosts(default_market_hosts());
}

}  // namespace
}  // namespace korvane
