// Coupon state changes and failure streaks, keyed by the row's product ID and coupon link.
#include "alerts/alert_tracker.h"

#include <algorithm>
#include <unordered_set>

namespace korvane {

AlertTracker::AlertTracker(int failure_threshold) {
    set_failure_threshold(failure_threshold);
}

void AlertTracker::set_failure_threshold(int threshold) {
    threshold_ = std::max(threshold, 1);
}

std::string AlertTracker::key_of(std::string_view product_id, std::string_view coupon_link) {
    std::string key(product_id);
    key += '\0';
    key += coupon_link;
    return key;
}

void AlertTracker::restore(const std::vector<AlertRowRecord>& records) {
    for (const AlertRowRecord& r : records)
        rows_.try_emplace(key_of(r.row.product_id, r.row.coupon_link), r.state);
}

AlertObservation AlertTracker::observe(const RowCheckResult& result) {
    AlertRowState& row = rows_[key_of(result.product_id(), result.coupon_link())];
    const KnownCoupon from = row.coupon != KnownCoupon::unknown
                                 ? row.coupon
                                 : known_coupon(row_state(result.previous_state));

    AlertObservation out;
    const RowState to = result.outcome();
    switch (coupon_transition(from, to)) {
        case CouponTransition::gone:
            out.events.push_back(alert_event_from_check(AlertKind::coupon_gone, result));
            break;
        case CouponTransition::back:
            out.events.push_back(alert_event_from_check(AlertKind::coupon_back, result));
            break;
        case CouponTransition::none:
            break;
    }

    if (to == RowState::failed) {
        row.coupon = from;
        ++row.failed;
        if (!row.raised && row.failed >= threshold_) {
            row.raised = true;
            AlertEvent event = alert_event_from_check(AlertKind::check_failed, result);
            event.failed_checks = row.failed;
            out.events.push_back(std::move(event));
        }
    } else {
        row =
            AlertRowState{to == RowState::gone ? KnownCoupon::gone : KnownCoupon::valid, 0, false};
    }
    out.state = row;
    return out;
}

std::vector<RowKey> AlertTracker::forget_absent(const WatchTable& table) {
    std::vector<RowKey> forgotten;
    if (rows_.empty()) return forgotten;
    std::unordered_set<std::string> present;
    table.visit_rows([&](const WatchTable::CellViews& cells) {
        std::string key = key_of(cells[kColProductId], cells[kColCouponLink]);
        if (rows_.count(key) != 0) present.insert(std::move(key));
    });
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        const size_t zero = it->first.find('\0');
        forgotten.push_back(RowKey{it->first.substr(0, zero), it->first.substr(zero + 1)});
        it = rows_.erase(it);
    }
    return forgotten;
}

}  // namespace korvane
