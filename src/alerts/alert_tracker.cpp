// Coupon state changes and failure streaks, keyed by the row's product ID and coupon link.
#include "alerts/alert_tracker.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "watchlist/row_order.h"

namespace korvane {

AlertTracker::AlertTracker(int failure_threshold) {
    set_failure_threshold(failure_threshold);
}

void AlertTracker::set_failure_threshold(int threshold) {
    // A threshold of 0 or below becomes 1, so then a single failed check raises check_failed.
    threshold_ = std::max(threshold, 1);
}

void AlertTracker::set_low_coupon_percent(int percent) {
    // 0 turns coupon_low off in observe.
    low_percent_ = std::clamp(percent, 0, 100);
}

void AlertTracker::set_sales_surge_units(int units) {
    surge_units_ = std::max(units, 0);
}

namespace {

// True when the coupons left are at or below the line; nothing when the cells hold no count.
std::optional<bool> coupons_low(const RowCheckResult& result, int percent) {
    const std::optional<double> total = cell_number(result.entry.cells[kColCouponTotal]);
    const std::optional<double> claimed = cell_number(result.entry.cells[kColClaimedNow]);
    // With no total, no claimed count, or a total of 0 or less there is no answer, and observe
    // leaves low_raised as it is.
    if (!total || !claimed || *total <= 0) return std::nullopt;
    // The comparison avoids division. For example, total 200, claimed 185 and percent 10 give 1500
    // <= 2000, which counts as low.
    return (*total - *claimed) * 100 <= *total * percent;
}

bool sales_surged(const RowCheckResult& result, int units) {
    const std::optional<double> before = cell_number(result.previous_sales);
    const std::optional<double> now = cell_number(result.entry.cells[kColSalesNow]);
    // Before 100, now 150 and units 50 count as a surge. If either reading is missing, there is
    // none.
    return before && now && *now - *before >= units;
}

}  // namespace

std::string AlertTracker::key_of(std::string_view product_id, std::string_view coupon_link) {
    std::string key(product_id);
    // The zero byte is where forget_absent splits the key back into its two parts.
    key += '\0';
    key += coupon_link;
    return key;
}

void AlertTracker::restore(const std::vector<AlertRowRecord>& records) {
    for (const AlertRowRecord& r : records)
        rows_.try_emplace(key_of(r.row.product_id, r.row.coupon_link), r.state);
}

AlertObservation AlertTracker::observe(const RowCheckResult& result) {
    // operator[] adds a default state for a row seen for the first time.
    AlertRowState& row = rows_[key_of(result.product_id(), result.coupon_link())];
    // Only while the tracker has no coupon state for the row does the row's previous state stand
    // in for it.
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
        // A failed check keeps the last known coupon, so the next good check compares against that
        // and not against the failure.
        row.coupon = from;
        ++row.failed;
        // An alert is raised once per streak. With a threshold of 3, the third failure raises and
        // later ones do not, until a check that does not fail clears raised.
        if (!row.raised && row.failed >= threshold_) {
            row.raised = true;
            AlertEvent event = alert_event_from_check(AlertKind::check_failed, result);
            event.failed_checks = row.failed;
            out.events.push_back(std::move(event));
        }
    } else {
        row.coupon = to == RowState::gone ? KnownCoupon::gone : KnownCoupon::valid;
        row.failed = 0;
        row.raised = false;
        // A gone coupon that comes back is a new fall to watch.
        if (to == RowState::gone) row.low_raised = false;
    }

    // The figure alerts look only at checks that find the coupon valid. An empty result from
    // coupons_low leaves low_raised unchanged.
    if (to == RowState::valid) {
        const std::optional<bool> low =
            low_percent_ > 0 ? coupons_low(result, low_percent_) : std::nullopt;
        if (low && *low && !row.low_raised) {
            row.low_raised = true;
            out.events.push_back(alert_event_from_check(AlertKind::coupon_low, result));
        } else if (low && !*low) {
            row.low_raised = false;
        }
        // A surge keeps no flag, so it is raised on every check where sales rose by enough.
        if (surge_units_ > 0 && sales_surged(result, surge_units_)) {
            AlertEvent event = alert_event_from_check(AlertKind::sales_surge, result);
            event.sales_before = result.previous_sales;
            out.events.push_back(std::move(event));
        }
    }
    out.state = row;
    return out;
}

std::vector<RowKey> AlertTracker::forget_absent(const WatchTable& table) {
    std::vector<RowKey> forgotten;
    // With nothing remembered there is nothing to forget, and the table is not walked.
    if (rows_.empty()) return forgotten;
    std::unordered_set<std::string> present;
    table.visit_rows([&](const WatchTable::CellViews& cells) {
        std::string key = key_of(cells[kColProductId], cells[kColCouponLink]);
        // Only keys the tracker holds are gathered, so present never grows beyond rows_.
        if (rows_.count(key) != 0) present.insert(std::move(key));
    });
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        const size_t zero = it->first.find('\0');
        forgotten.push_back(RowKey{it->first.substr(0, zero), it->first.substr(zero + 1)});
        // erase returns the next iterator, so removing entries while walking skips none.
        it = rows_.erase(it);
    }
    return forgotten;
}

}  // namespace korvane
