/*
 * Implements the monitor's pause and turns an interval in minutes into a pause length. delay_ms
 * runs the caller's pending events before and after waiting. Between those, it waits on the run in
 * slices that end at the next heartbeat's due time, so beats keep coming and a stop ends the wait
 * at once.
 */
#include "monitor/delay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace korvane {

void delay_ms(int32_t milliseconds, MonitorRun& run, EventPump& events, Heartbeat* heartbeat) {
    events.process_pending_events();
    if (heartbeat != nullptr) heartbeat->beat_if_due();
    // A stopped run or a non-positive count skips the wait, but events are still pumped on both
    // sides.
    if (milliseconds > 0 && !run.stopped()) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // A long pause is waited in slices that end when a beat is due.
        while (!run.stopped()) {
            const auto until =
                heartbeat != nullptr ? std::min(deadline, heartbeat->due()) : deadline;
            run.wait_until(until);
            if (run.stopped()) break;
            if (heartbeat != nullptr) heartbeat->beat_if_due();
            // The deadline is checked after each slice, because wait_until returns early whenever
            // a heartbeat falls due first.
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
    }
    events.process_pending_events();
}

int32_t interval_pause_ms(int32_t minutes) {
    // Computed in double so the product cannot overflow: 10 minutes gives 600000 ms, while 40000
    // minutes gives 2.4e9, which is capped to the int32 maximum; zero or negative minutes give 0.
    const double ms = std::trunc(static_cast<double>(minutes) * 60000.0);
    if (ms >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (ms <= 0) return 0;
    return static_cast<int32_t>(ms);
}

}  // namespace korvane
