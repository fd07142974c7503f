// The monitor's sign of life for a watchdog: given from the monitor's own thread between rows
// and while it pauses, at most once per period, so that a run held up in a check stays silent
// and the watchdog can act.
#pragma once

#include <chrono>
#include <functional>

namespace korvane {

class Heartbeat {
  public:
    using Clock = std::chrono::steady_clock;

    // `beat` is called at most once per `every`; a zero period or no function means none.
    Heartbeat(std::function<void()> beat, std::chrono::milliseconds every);

    bool enabled() const { return enabled_; }
    // Beats when a period has passed since the last beat (or none was given yet).
    void beat_if_due();
    // When the next beat is due; far in the future when there are none.
    Clock::time_point due() const;

  private:
    const std::function<void()> beat_;
    const std::chrono::milliseconds every_;
    const bool enabled_;
    bool beaten_ = false;
    Clock::time_point last_{};
};

}  // namespace korvane
