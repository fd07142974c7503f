// When a throttled host deserves an alert: once when a spell of throttling has lasted too long,
// and once when that spell is over. Fed with the pacer's episodes by one thread (the monitor's).
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "pacing/host_pacer.h"

namespace korvane {

struct ThrottleEvent {
    enum class Kind {
        throttled,      // an episode has lasted longer than the alarm's limit
        throttle_over,  // an episode that raised `throttled` has ended
    };
    Kind kind = Kind::throttled;
    std::string host;
    PacingTime started;
    std::chrono::milliseconds lasted{0};  // so far, or in all once over
    int throttles = 0;                    // throttle answers seen so far
};

class ThrottleAlarm {
  public:
    explicit ThrottleAlarm(std::chrono::milliseconds alert_after) : alert_after_(alert_after) {}
    // A new limit (the settings changed); episodes already alerted stay so.
    void set_alert_after(std::chrono::milliseconds alert_after) { alert_after_ = alert_after; }

    // The events the episodes call for at `now`, each at most once per episode: ends first,
    // then new alerts. An episode that ended without ever raising `throttled` raises nothing.
    // An alerted episode missing from `episodes` (a later one took its place) counts as ended
    // now.
    std::vector<ThrottleEvent> update(const std::vector<ThrottleEpisode>& episodes, PacingTime now);

  private:
    std::chrono::milliseconds alert_after_;
    std::map<uint64_t, ThrottleEpisode> alerted_;  // `throttled` raised, `throttle_over` not yet
};

}  // namespace korvane
