// The monitor against a marketplace that throttles: throttle answers are waited out and never
// fail a row; gone coupons checked every Nth pass; nothing checked outside the checking hours.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>

#include "monitor/monitor_cycle.h"
#include "pacing/time_window.h"
#include "probes/endpoints.h"
#include "probes/hosts.h"
#include "probes/probe_gate.h"
#include "probes/probes.h"
#include "support/throttling_marketplace.h"
#include "text/code_page.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::RetryAfterForm;
using test::ScriptedAnswer;
using test::ThrottlingMarketplace;

// What the monitor told of its progress while it ran.
class ProgressLog {
  public:
    void add(const MonitorProgress& p) {
        std::lock_guard lock(mutex_);
        seen_.push_back(p);
    }
    std::vector<MonitorProgress> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<MonitorProgress> seen_;
};

// Runs `setup`'s monitor until `passes` passes are done (at most `limit`).
void run_passes(MonitorSetup setup, int passes, std::chrono::seconds limit = 30s) {
    std::mutex mutex;
    std::condition_variable cv;
    int done = 0;
    setup.on_pass_done = [&] {
        std::lock_guard lock(mutex);
        ++done;
        cv.notify_all();
    };
    Monitor monitor(setup);
    monitor.start();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, limit, [&] { return done >= passes; }));
    }
    NoEventPump events;
    monitor.shut_down(events);
}

struct ThrottleCase {
    const char* name;
    ScriptedAnswer answer;
    std::chrono::milliseconds least_wait;  // the shortest wait the answer allows
};

class MonitorThrottleTest : public ::testing::TestWithParam<ThrottleCase> {};

// The first item page of a pass of three rows is throttled: the pass waits, asks again after
// the wait and not before, and every row ends with its true state.
TEST_P(MonitorThrottleTest, ThrottleAnswerIsWaitedOutAndNoRowFails) {
    ThrottlingMarketplace market;
    ASSERT_TRUE(market.running());
    const std::string item = market.host("item");
    const std::string shop = market.host("shop");
    set_market_hosts({item, shop, item, item, item, item});
    market.set_pages("gone", test::MarketFigures::fixed);
    market.script(item, {ScriptedAnswer::page(), GetParam().answer});

    PacingOptions options;
    options.base_gap = 0ms;
    options.first_wait = 1000ms;  // instead of 30 s, so the case without Retry-After is quick
    auto gate = std::make_shared<ProbeGate>(std::make_shared<HostPacer>(options));
    gate->set_throttle_phrases(gbk("请完成安全验证"));

    MemoryWatchTable table;
    for (const char* activity : {"1", "gone", "3"}) {
        const int row = table.insert_row();
        table.set_cell(row, kColProductId, gbk("100") + activity);
        table.set_cell(row, kColCouponLink, coupon_page_url(activity, "9"));
        table.set_cell(row, kColSalesAtAdd, "100");
    }
    ProgressLog progress;
    MonitorSetup setup;
    setup.table = &table;
    setup.interval_text = [] { return Text("1"); };
    setup.row_pause_ms = 0;
    setup.interval_pause = [](int32_t) { return 10; };
    const PageProbes probes = marketplace_probes(5, gate);
    setup.fetch_item = probes.fetch_item;
    setup.fetch_coupon = probes.fetch_coupon;
    setup.on_progress = [&](const MonitorProgress& p) { progress.add(p); };
    run_passes(setup, 1);
    set_market_hosts(default_market_hosts());

    EXPECT_EQ(table.get_cell(0, kColState), state_valid());
    EXPECT_EQ(table.get_cell(1, kColState), state_gone());
    EXPECT_EQ(table.get_cell(2, kColState), state_valid());
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(table.get_cell(row, kColSalesNow).empty()) << "row " << row;

    // One throttle answer, not retried at once: the next request came after the wait.
    const std::vector<test::Arrival> arrivals = market.arrivals_at(item);
    ASSERT_EQ(arrivals.size(), 4u);  // row 1, its throttled row 2, row 2 again, row 3
    EXPECT_NE(arrivals[1].answer, ScriptedAnswer::Kind::page);
    EXPECT_EQ(arrivals[2].target, arrivals[1].target);
    EXPECT_GE(arrivals[2].at - arrivals[1].at, GetParam().least_wait);
    EXPECT_EQ(arrivals[2].answer, ScriptedAnswer::Kind::page);

    // The pass said what it waited for, and went on.
    bool told = false;
    for (const MonitorProgress& p : progress.seen())
        told = told || (p.throttle_wait_s > 0 && p.throttled_host == item);
    EXPECT_TRUE(told);
    EXPECT_EQ(progress.seen().back().throttle_wait_s, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MonitorThrottleTest,
    ::testing::Values(
        ThrottleCase{"TooManyRequestsWithRetryAfterSeconds",
                     ScriptedAnswer::throttle(429, RetryAfterForm::seconds, 2), 2000ms},
        ThrottleCase{"UnavailableWithRetryAfterDate",
                     ScriptedAnswer::throttle(503, RetryAfterForm::http_date, 2), 1000ms},
        ThrottleCase{"ForbiddenWithoutRetryAfter", ScriptedAnswer::throttle(403), 800ms},
        ThrottleCase{"VerificationPageWithAUserPhrase",
                     ScriptedAnswer::verification("请完成安全验证"), 800ms}),
    [](const auto& info) { return std::string(info.param.name); });

// Probes that count their calls per key and answer from a map of coupon pages.
struct CountingProbes {
    std::mutex mutex;
    std::map<Text, int> asked;
    std::map<Text, Text> coupon_pages;

    PageProbe item() {
        return [this](const Text& key, int, const std::atomic<bool>*) {
            std::lock_guard lock(mutex);
            ++asked[key];
            return PageResult::of(gbk("月销150笔"));
        };
    }
    PageProbe coupon() {
        return [this](const Text& key, int, const std::atomic<bool>*) {
            std::lock_guard lock(mutex);
            return PageResult::of(coupon_pages[key]);
        };
    }
};

MonitorSetup quick_setup(MemoryWatchTable& table, CountingProbes& probes) {
    MonitorSetup setup;
    setup.table = &table;
    setup.interval_text = [] { return Text("1"); };
    setup.row_pause_ms = 0;
    setup.interval_pause = [](int32_t) { return 1; };
    setup.min_pass_pause_ms = 1;
    setup.fetch_item = probes.item();
    setup.fetch_coupon = probes.coupon();
    return setup;
}

void add_row(MemoryWatchTable& table, const Text& id, const Text& link) {
    const int row = table.insert_row();
    table.set_cell(row, kColProductId, id);
    table.set_cell(row, kColCouponLink, link);
    table.set_cell(row, kColSalesAtAdd, "100");
}

TEST(MonitorGoneRowsTest, AGoneRowIsCheckedInEveryNthPassAndItsReturnIsSeenThere) {
    MemoryWatchTable table;
    CountingProbes probes;
    const Text valid = gbk("<b>优惠券</b><i class=\"count\">40</i>");
    add_row(table, "live", "L");
    add_row(table, "gone", "G");
    probes.coupon_pages = {{"L", valid}, {"G", gbk("该优惠券不存在或者已经过期")}};
    MonitorSetup setup = quick_setup(table, probes);
    setup.passes_after_gone = [] { return 3; };
    // After its first pass the coupon is back; the row must see it in pass 4 and not before.
    std::vector<Text> gone_state_after_pass;
    int passes = 0;
    int gone_asked_by_pass_5 = 0;
    std::mutex mutex;
    setup.on_progress = [&](const MonitorProgress& p) {
        if (!p.done) return;
        std::lock_guard lock(mutex);
        ++passes;
        gone_state_after_pass.push_back(table.get_cell(1, kColState));
        std::lock_guard probes_lock(probes.mutex);
        if (passes == 1) probes.coupon_pages["G"] = valid;
        if (passes == 5) gone_asked_by_pass_5 = probes.asked["gone"];
    };
    run_passes(setup, 6);  // one more, so the fifth pass's progress has been told
    std::lock_guard lock(mutex);
    ASSERT_GE(gone_state_after_pass.size(), 5u);
    EXPECT_EQ(gone_state_after_pass[0], state_gone());
    EXPECT_EQ(gone_state_after_pass[1], state_gone());  // passes 2 and 3 go by it
    EXPECT_EQ(gone_state_after_pass[2], state_gone());
    EXPECT_EQ(gone_state_after_pass[3], state_valid());  // pass 4 checks it again
    EXPECT_EQ(gone_asked_by_pass_5, 3);  // passes 1, 4 and 5 (valid again: every pass)
}

TEST(MonitorHoursTest, NothingIsCheckedOutsideTheCheckingHoursAndTheWaitSaysUntilWhen) {
    MemoryWatchTable table;
    CountingProbes probes;
    add_row(table, "1", "C");
    probes.coupon_pages = {{"C", gbk("<b>优惠券</b><i class=\"count\">40</i>")}};
    MonitorSetup setup = quick_setup(table, probes);
    std::mutex clock_mutex;
    DateTime now{2026, 12, 13, 7, 59, 58};
    setup.clock = [&] {
        std::lock_guard lock(clock_mutex);
        return now;
    };
    setup.checking_hours = [] {
        return std::optional<TimeWindow>(parse_time_window("08:00-23:30").window);
    };
    ProgressLog progress;
    setup.on_progress = [&](const MonitorProgress& p) { progress.add(p); };
    Monitor monitor(setup);
    monitor.start();
    // Told first, then given more than one of its one-second looks at the clock.
    bool told = false;
    for (int i = 0; i < 100 && !told; ++i) {
        std::this_thread::sleep_for(100ms);
        for (const MonitorProgress& p : progress.seen())
            told = told || p.outside_hours_until == DateTime{2026, 12, 13, 8, 0, 0};
    }
    EXPECT_TRUE(told);
    std::this_thread::sleep_for(1500ms);
    {
        std::lock_guard lock(probes.mutex);
        EXPECT_EQ(probes.asked["1"], 0);
    }
    {
        std::lock_guard lock(clock_mutex);
        now = {2026, 12, 13, 8, 0, 0};
    }
    // Until the row's check has written its state: stopping right after the first page was
    // asked for would leave the row unwritten.
    for (int i = 0; i < 100 && table.get_cell(0, kColState) != state_valid(); ++i)
        std::this_thread::sleep_for(100ms);
    NoEventPump events;
    monitor.shut_down(events);
    std::lock_guard lock(probes.mutex);
    EXPECT_GT(probes.asked["1"], 0);
    EXPECT_EQ(table.get_cell(0, kColState), state_valid());
}

}  // namespace
}  // namespace korvane
