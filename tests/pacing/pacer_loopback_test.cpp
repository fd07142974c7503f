// The pacer on the steady clock in front of the throttling loopback marketplace: after a
// throttle answer no request reaches the host before its Retry-After has passed, and the next
// one does come once it has.
#include <gtest/gtest.h>

#include "pacing/host_pacer.h"
#include "pacing/throttle_answer.h"
#include "support/http_test_client.h"
#include "support/throttling_marketplace.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::RetryAfterForm;
using test::ScriptedAnswer;

TEST(PacerLoopback, RetryAfterInBothFormsIsWaitedOutAndNoLonger) {
    test::ThrottlingMarketplace market;
    ASSERT_TRUE(market.running());
    const std::string host = market.host("item");
    // The host first answers 429 with Retry-After in seconds, then 503 with Retry-After as a date.
    // After these two throttles, the third request gets the 200 page checked below.
    market.script(host, {ScriptedAnswer::throttle(429, RetryAfterForm::seconds, 1),
                         ScriptedAnswer::throttle(503, RetryAfterForm::http_date, 1)});
    // No base gap, so only the Retry-After waits space the requests.
    HostPacer pacer(PacingOptions{.base_gap = 0ms});
    std::vector<std::chrono::milliseconds> asked;
    int slices = 0;
    TurnWaitHooks hooks;
    hooks.slice = 250ms;
    hooks.on_slice = [&](const TurnWaitProgress& p) {
        EXPECT_TRUE(p.throttled);
        EXPECT_LE(p.remaining, 2400ms);
        ++slices;
    };
    for (int i = 0; i < 3; ++i) {
        const auto turn = pacer.wait_turn(host, hooks);
        ASSERT_TRUE(turn);
        const test::HttpAnswer a =
            test::http_call({"GET", market.url(host, "/cache/wdetail/5.0/?id=1")});
        // A page counts as an item page when it is a 200 carrying the marker text. throttle_sign
        // decides from the status, the body and that flag.
        const bool item_page = a.status == 200 && a.body.find("月销") != std::string::npos;
        if (throttle_sign(a.status, a.body, item_page, {}) == ThrottleSign::none) {
            pacer.report(*turn, RequestOutcome::answer());
            continue;
        }
        const auto wait =
            parse_retry_after(a.header("retry-after"), std::chrono::system_clock::now());
        ASSERT_TRUE(wait) << a.header("retry-after");
        asked.push_back(*wait);
        pacer.report(*turn, RequestOutcome::throttle(wait));
    }
    const auto log = market.arrivals_at(host);
    ASSERT_EQ(log.size(), 3u);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(log[2].status, 200);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Each gap between logged arrivals at the host must cover the wait that the previous
        // answer asked for.
        EXPECT_GE(log[i + 1].at - log[i].at, asked[i]) << "a request came before the wait ended";
    }
    EXPECT_GE(slices, 2) << "the waits were slept in slices";
    // The 200 page, reported as an answer, closed the first episode.
    EXPECT_TRUE(pacer.episodes().at(0).ended) << "the page ended the episode";
}

}  // namespace
}  // namespace korvane
