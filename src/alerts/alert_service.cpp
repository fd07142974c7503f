// Tracker, settings and sender put together.
#include "alerts/alert_service.h"

#include <utility>

namespace korvane {

AlertService::AlertService(const AlertSettings& settings, AlertSender::NoticeCallback on_notice,
                           AlertSenderOptions options, AlertClock& clock)
    : on_notice_(std::move(on_notice)), options_(std::move(options)), clock_(clock) {
    apply_settings(settings);
}

AlertService::~AlertService() = default;

void AlertService::apply_settings(const AlertSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    tracker_.set_failure_threshold(settings.failure_threshold);
    tracker_.set_low_coupon_percent(settings.low_coupon_percent);
    tracker_.set_sales_surge_units(settings.sales_surge_units);
    PushTarget target = push_target(settings);
    if (sender_) {
        sender_->set_target(std::move(target));
    } else if (target.usable()) {
        sender_ = std::make_unique<AlertSender>(std::move(target), on_notice_, options_, clock_);
        sender_->set_quiet_hours(quiet_);
    }
}

void AlertService::set_quiet_hours(std::optional<TimeWindow> window) {
    std::lock_guard lock(mutex_);
    quiet_ = window;
    if (sender_) sender_->set_quiet_hours(window);
}

AlertSettings AlertService::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void AlertService::restore(const std::vector<AlertRowRecord>& records) {
    std::lock_guard lock(mutex_);
    tracker_.restore(records);
}

AlertObservation AlertService::on_row_checked(const RowCheckResult& result) {
    std::lock_guard lock(mutex_);
    AlertObservation seen = tracker_.observe(result);
    std::erase_if(seen.events,
                  [&](const AlertEvent& e) { return !alert_kind_enabled(settings_, e.kind); });
    if (sender_) {
        for (const auto& event : seen.events)
            sender_->submit(event);
    }
    return seen;
}

bool AlertService::raise(const AlertEvent& event) {
    std::lock_guard lock(mutex_);
    if (!alert_kind_enabled(settings_, event.kind)) return false;
    if (sender_) sender_->submit(event);
    return true;
}

std::vector<RowKey> AlertService::forget_absent(const WatchTable& table) {
    std::lock_guard lock(mutex_);
    return tracker_.forget_absent(table);
}

AlertSenderStatus AlertService::push_status() const {
    std::lock_guard lock(mutex_);
    return sender_ ? sender_->status() : AlertSenderStatus{};
}

bool AlertService::drain_pushes(std::chrono::milliseconds limit) {
    AlertSender* sender = nullptr;
    {
        std::lock_guard lock(mutex_);
        sender = sender_.get();
    }
    // The sender lives as long as the service once made.
    return sender == nullptr || sender->drain(limit, AlertSender::QuietHeld::leave);
}

}  // namespace korvane
