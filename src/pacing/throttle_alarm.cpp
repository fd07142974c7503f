// Once-per-episode alerts about throttled hosts.
#include "pacing/throttle_alarm.h"

#include <set>

namespace korvane {
namespace {

std::chrono::milliseconds since(PacingTime from, PacingTime to) {
    // Truncates toward zero to whole milliseconds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

}  // namespace

std::vector<ThrottleEvent> ThrottleAlarm::update(const std::vector<ThrottleEpisode>& episodes,
                                                 PacingTime now) {
    std::vector<ThrottleEvent> events;
    std::set<uint64_t> going_on;
    for (const ThrottleEpisode& e : episodes) {
        if (!e.ended) going_on.insert(e.id);
    }
    // Every alerted episode no longer going on, because it ended or is missing, gets
    // throttle_over.
    for (auto it = alerted_.begin(); it != alerted_.end();) {
        if (going_on.count(it->first) != 0) {
            ++it;
            continue;
        }
        ThrottleEpisode last = it->second;
        PacingTime end = now;
        // Prefers the pacer's latest copy for the final count and end time. A missing episode
        // keeps its copy from alert time and ends at `now`.
        for (const ThrottleEpisode& e : episodes) {
            if (e.id == it->first) {
                last = e;
                if (e.ended) end = *e.ended;
            }
        }
        events.push_back({ThrottleEvent::Kind::throttle_over, last.host, last.started,
                          since(last.started, end), last.throttles});
        it = alerted_.erase(it);
    }
    for (const ThrottleEpisode& e : episodes) {
        if (e.ended || alerted_.count(e.id) != 0) continue;
        // Needs strictly more than the limit: with a 60 s limit, an episode exactly 60 s old
        // raises nothing yet.
        if (since(e.started, now) <= alert_after_) continue;
        events.push_back({ThrottleEvent::Kind::throttled, e.host, e.started, since(e.started, now),
                          e.throttles});
        // The stored copy is what a later throttle_over falls back on.
        alerted_.emplace(e.id, e);
    }
    return events;
}

}  // namespace korvane
