#include "monitor/delay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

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

TEST(Delay, HeartbeatKeepsItsPaceThroughAPause) {
    using namespace std::chrono_literals;
    MonitorRun run;
    NoEventPump events;
    std::vector<Clock::time_point> beats;
    Heartbeat heartbeat([&beats] { beats.push_back(Clock::now()); }, 100ms);
    const auto t0 = Clock::now();
    delay_ms(1000, run, events, &heartbeat);
    // The pause is as long as ever; a beat as it starts, then one every 100 ms.
    EXPECT_GE(Clock::now() - t0, 1000ms);
    EXPECT_GE(beats.size(), 8u);
    EXPECT_LE(beats.size(), 11u);
    for (size_t i = 1; i < beats.size(); ++i)
        EXPECT_GE(beats[i] - beats[i - 1], 100ms) << i;
    // The next pause goes on at the same pace rather than beating at once.
    const auto last = beats.back();
    delay_ms(30, run, events, &heartbeat);
    if (beats.back() != last) {
        EXPECT_GE(beats.back() - last, 100ms);
    }
    // A stopped run's pause gives no beat but the one due as it is asked.
    run.stop();
    std::this_thread::sleep_for(100ms);
    const size_t before = beats.size();
    delay_ms(INT_MAX, run, events, &heartbeat);
    EXPECT_LE(beats.size(), before + 1);
}

TEST(Delay, NoHeartbeatWithoutAPeriodOrAFunction) {
    MonitorRun run;
    NoEventPump events;
    int beats = 0;
    Heartbeat no_period([&beats] { ++beats; }, std::chrono::milliseconds(0));
    Heartbeat no_function(nullptr, std::chrono::milliseconds(10));
    delay_ms(50, run, events, &no_period);
    delay_ms(50, run, events, &no_function);
    EXPECT_EQ(beats, 0);
    EXPECT_FALSE(no_period.enabled());
    EXPECT_FALSE(no_function.enabled());
}

}  // namespace
}  // namespace korvane
