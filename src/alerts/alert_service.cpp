// Tracker, settings and the channels' senders put together.
#include "alerts/alert_service.h"

#include <algorithm>
#include <utility>

namespace korvane {

AlertService::AlertService(const AlertSettings& settings, AlertSender::NoticeCallback on_notice,
                           AlertSenderOptions options, AlertClock& clock)
    : on_notice_(std::move(on_notice)), options_(std::move(options)), clock_(clock) {
    // The lock is taken inside apply_settings, so the senders for channels whose targets are
    // already usable are made here under it.
    apply_settings(settings);
}

AlertService::~AlertService() = default;

void AlertService::apply_settings(const AlertSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    tracker_.set_failure_threshold(settings.failure_threshold);
    tracker_.set_low_coupon_percent(settings.low_coupon_percent);
    tracker_.set_sales_surge_units(settings.sales_surge_units);
    // senders_ and settings.channels have one slot per channel, so index i names the same channel
    // in both. A sender, once made, is kept and only retargeted, even to a target that is not
    // usable. A new sender is made only for a usable target, and it starts with the stored quiet
    // hours, so a channel set up later keeps the same window as the others.
    for (size_t i = 0; i < senders_.size(); ++i) {
        PushTarget target = push_target(settings.channels[i]);
        if (senders_[i]) {
            senders_[i]->set_target(std::move(target));
        } else if (target.usable()) {
            senders_[i] =
                std::make_unique<AlertSender>(std::move(target), on_notice_, options_, clock_);
            senders_[i]->set_quiet_hours(quiet_);
        }
    }
}

void AlertService::set_quiet_hours(std::optional<TimeWindow> window) {
    std::lock_guard lock(mutex_);
    // The window is stored so that senders made later by apply_settings start with it.
    quiet_ = window;
    for (const auto& sender : senders_) {
        if (sender) sender->set_quiet_hours(window);
    }
}

AlertSettings AlertService::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void AlertService::restore(const std::vector<AlertRowRecord>& records) {
    std::lock_guard lock(mutex_);
    tracker_.restore(records);
}

// The caller must hold mutex_. An event goes to a channel only when that channel has a sender and
// its settings take the event's kind.
void AlertService::submit_locked(const AlertEvent& event) {
    for (size_t i = 0; i < senders_.size(); ++i) {
        if (senders_[i] && settings_.channels[i].takes(event.kind)) senders_[i]->submit(event);
    }
}

AlertObservation AlertService::on_row_checked(const RowCheckResult& result) {
    std::lock_guard lock(mutex_);
    // The tracker's row state moves on even for kinds that are switched off. Their events are then
    // removed, so they are neither queued nor returned to the caller.
    AlertObservation seen = tracker_.observe(result);
    std::erase_if(seen.events,
                  [&](const AlertEvent& e) { return !alert_kind_enabled(settings_, e.kind); });
    for (const auto& event : seen.events)
        submit_locked(event);
    return seen;
}

bool AlertService::raise(const AlertEvent& event) {
    std::lock_guard lock(mutex_);
    if (!alert_kind_enabled(settings_, event.kind)) return false;
    submit_locked(event);
    return true;
}

int AlertService::channels_taking(AlertKind kind) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (size_t i = 0; i < senders_.size(); ++i)
        count += senders_[i] && settings_.channels[i].takes(kind) ? 1 : 0;
    return count;
}

std::vector<RowKey> AlertService::forget_absent(const WatchTable& table) {
    std::lock_guard lock(mutex_);
    return tracker_.forget_absent(table);
}

AlertSenderStatus AlertService::push_status() const {
    std::lock_guard lock(mutex_);
    AlertSenderStatus all;
    for (const auto& sender : senders_) {
        if (!sender) continue;
        const AlertSenderStatus s = sender->status();
        all.queued += s.queued;
        all.retrying += s.retrying;
        all.held += s.held;
        all.delivered_messages += s.delivered_messages;
        all.delivered_events += s.delivered_events;
        all.given_up_events += s.given_up_events;
        all.dropped_events += s.dropped_events;
        // The last sender in channel order that has a result (or a failure) sets it. This is not
        // the latest one in time.
        if (s.last_result) all.last_result = s.last_result;
        if (s.last_failure) all.last_failure = s.last_failure;
    }
    return all;
}

bool AlertService::drain_pushes(std::chrono::milliseconds limit) {
    // The pointers are copied under the lock and drained outside it, so a slow drain does not
    // block row checks or settings changes.
    std::vector<AlertSender*> senders;
    {
        std::lock_guard lock(mutex_);
        for (const auto& sender : senders_) {
            if (sender) senders.push_back(sender.get());
        }
    }
    // Senders live as long as the service once made them. They drain side by side, so one
    // deadline covers them all.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool all = true;
    for (AlertSender* sender : senders) {
        // Each sender gets what is left of the shared limit. With 5000 ms, if the first drain
        // takes 3000 ms, the second gets about 2000 ms. Past the deadline, a sender gets 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // drain is called before `&& all`, so every sender is still drained after an earlier one
        // returns false.
        all = sender->drain(std::max(left, std::chrono::milliseconds(0)),
                            AlertSender::QuietHeld::leave) &&
              all;
    }
    return all;
}

}  // namespace korvane
