#include "monitor/delay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

#include "support/host_doubles.h"
#include "support/thread_state.h"

namespace korvane {
namespace {

using Clock = std::chrono::steady_clock;

TEST(Delay, ZeroAndNegativeReturnAtOnceAfterRunningEvents) {
    for (int32_t ms : {0, -1, INT_MIN}) {
        MonitorRun run;
        CountingEventPump events;
        const auto t0 = Clock::now();
        delay_ms(ms, run, events);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1)) << ms;
        EXPECT_GE(events.calls, 1);
    }
}

TEST(Delay, WaitsRoughlyTheTimeGiven) {
    MonitorRun run;
    NoEventPump events;
    const auto t0 = Clock::now();
    delay_ms(50, run, events);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(50));
}

TEST(Delay, StopCutsTheLongestPauseShort) {
    MonitorRun run;
    NoEventPump events;
    std::atomic<pid_t> waiter_tid{0};
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        waiter_tid = test::current_thread_id();
        delay_ms(INT_MAX, run, events);
        returned = true;
    });
    while (waiter_tid == 0)
        std::this_thread::yield();
    // The stop comes once the pause has begun, not before it.
    ASSERT_TRUE(test::wait_until_asleep_or(waiter_tid, [&] { return returned.load(); }))
        << "the pause ended before it was stopped";
    const auto t0 = Clock::now();
    run.stop();
    waiter.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    // A stopped run does not pause any more.
    const auto t1 = Clock::now();
    delay_ms(INT_MAX, run, events);
    EXPECT_LT(Clock::now() - t1, std::chrono::seconds(1));
}

TEST(Delay, IntervalPauseIsMinutesTimesSixtyThousandCapped) {
    const struct {
        int32_t minutes;
        int32_t ms;
    } cases[] = {{10, 600000},       {0, 0},      {-3, 0}, {35791, 2147460000}, {35792, INT_MAX},
                 {INT_MAX, INT_MAX}, {INT_MIN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(interval_pause_ms(c.minutes), c.ms) << c.minutes;
}

}  // namespace
}  // namespace korvane
