// The time source of the push sender: when to retry, the rate window, and the wall-clock
// time that signatures carry. Tests put a virtual clock in its place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace korvane {

class AlertClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~AlertClock() = default;
    virtual TimePoint now() = 0;
    // Milliseconds since 1970-01-01 UTC.
    virtual int64_t epoch_ms() = 0;
    // As `wake.wait_until(lock, deadline)`: returns when woken (spuriously too) or once the
    // deadline has passed on this clock. Callers re-check their condition.
    virtual void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                            TimePoint deadline) = 0;
};

// The steady clock and the system's wall clock.
AlertClock& system_alert_clock();

}  // namespace korvane
