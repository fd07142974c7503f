// Coupon state changes and failure streaks, keyed by the row's product ID and coupon link.
#include "alerts/alert_tracker.h"

#include <algorithm>
#include <set>

namespace korvane {

AlertTracker::AlertTracker(int failure_threshold) {
    set_failure_threshold(failure_threshold);
}

void AlertTracker::set_failure_threshold(int threshold) {
    threshold_ = std::max(threshold, 1);
}

std::vector<AlertEvent> AlertTracker::observe(const RowCheckResult& result) {
    std::vector<AlertEvent> events;
    Identity id{result.product_id(), result.coupon_link()};
    auto found = streaks_.find(id);

    // A failed check tells nothing about the coupon, so look through it to the state before.
    Text from = result.previous_state;
    if (from == state_failed() && found != streaks_.end() && !found->second.last_known.empty())
        from = found->second.last_known;
    const Text& to = result.state();
    if (to == state_gone() && from != state_gone()) {
        events.push_back(
            alert_event_from_row(AlertKind::coupon_gone, result.entry, result.checked_at));
    } else if (to == state_valid() && from == state_gone()) {
        events.push_back(
            alert_event_from_row(AlertKind::coupon_back, result.entry, result.checked_at));
    }

    const bool failed = result.failed() || to == state_failed();
    if (!failed) {
        if (found != streaks_.end()) streaks_.erase(found);
        return events;
    }
    if (found == streaks_.end()) {
        found = streaks_.emplace(std::move(id), Streak{}).first;
        if (result.previous_state != state_failed())
            found->second.last_known = result.previous_state;
    }
    Streak& streak = found->second;
    if (to != state_failed()) streak.last_known = to;
    ++streak.failed;
    if (!streak.raised && streak.failed >= threshold_) {
        streak.raised = true;
        AlertEvent event =
            alert_event_from_row(AlertKind::check_failed, result.entry, result.checked_at);
        event.failed_checks = streak.failed;
        events.push_back(std::move(event));
    }
    return events;
}

void AlertTracker::forget_absent(const WatchTable& table) {
    if (streaks_.empty()) return;
    std::set<Identity> present;
    table.visit_rows([&](const WatchTable::CellViews& cells) {
        Identity id{Text(cells[kColProductId]), Text(cells[kColCouponLink])};
        if (streaks_.count(id) != 0) present.insert(std::move(id));
    });
    std::erase_if(streaks_, [&](const auto& item) { return present.count(item.first) == 0; });
}

}  // namespace korvane
