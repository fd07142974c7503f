// Quiet hours: events raised while they last are kept, not dropped, and handed out together
// once they end, for one summary. Any event type will do (the alert sender's AlertEvent).
// Not thread-safe: one thread (the sender's) owns it.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "pacing/time_window.h"
#include "text/text.h"

namespace korvane {

template <typename Event>
class QuietHours {
  public:
    // Nothing: no quiet hours, every event goes at once.
    explicit QuietHours(std::optional<TimeWindow> window = std::nullopt) : window_(window) {}

    // New quiet hours from the settings. Held events stay held until the next call that finds
    // the time outside the new window.
    void set_window(std::optional<TimeWindow> window) { window_ = window; }
    const std::optional<TimeWindow>& window() const { return window_; }

    bool quiet_at(const DateTime& local) const { return window_ && window_->contains(local); }

    struct Offered {
        // Events held through quiet hours that are over now, oldest first: send them as one
        // summary, before `now`.
        std::vector<Event> summary;
        // The offered event when it need not wait.
        std::optional<Event> now;
    };

    // Holds the event during quiet hours; otherwise hands it back, after anything still held.
    Offered offer(Event event, const DateTime& local) {
        Offered out;
        if (quiet_at(local)) {
            held_.push_back(std::move(event));
            return out;
        }
        out.summary = take_held();
        out.now = std::move(event);
        return out;
    }

    // The held events, oldest first, once quiet hours are over; nothing while they last. For a
    // timer, so a summary goes out when quiet hours end even if no new event comes.
    std::vector<Event> release(const DateTime& local) {
        if (quiet_at(local)) return {};
        return take_held();
    }

    // When the held events are due: `local` when they are due now, the end of quiet hours
    // otherwise; nothing when none are held or quiet hours cover the whole day.
    std::optional<DateTime> release_at(const DateTime& local) const {
        if (held_.empty()) return std::nullopt;
        if (!quiet_at(local)) return local;
        return window_->next_closing(local);
    }

    size_t held() const { return held_.size(); }

  private:
    std::vector<Event> take_held() {
        std::vector<Event> out;
        out.swap(held_);
        return out;
    }

    std::optional<TimeWindow> window_;
    std::vector<Event> held_;
};

}  // namespace korvane
