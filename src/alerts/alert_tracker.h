// Turns completed row checks into alerts: coupon state changes between two checks of the
// same row, streaks of failed checks, coupons running low and sales that jump. What it knows of
// each row (AlertRowState) is handed out with every check so that it can be kept, and handed back
// in at the next start. Fed on the monitor thread; not thread-safe.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "alerts/alert_event.h"
#include "alerts/alert_row_state.h"
#include "monitor/row_check_result.h"
#include "watchlist/watch_table.h"

namespace korvane {

constexpr int kDefaultFailureThreshold = 3;
constexpr int kDefaultLowCouponPercent = 10;

struct AlertObservation {
    std::vector<AlertEvent> events;  // usually none
    AlertRowState state;             // what the tracker now knows of the row
};

class AlertTracker {
  public:
    explicit AlertTracker(int failure_threshold = kDefaultFailureThreshold);

    // Failed checks in a row that raise check_failed; values below 1 count as 1. A streak
    // already longer than a lowered threshold raises at its next failed check.
    void set_failure_threshold(int threshold);
    int failure_threshold() const { return threshold_; }
    // coupon_low once the coupons left are at most this percent of 券总数量; 0: never.
    void set_low_coupon_percent(int percent);
    // sales_surge when 现在销量 rose by at least this many units since the reading before
    // the check; 0: never.
    void set_sales_surge_units(int units);

    // What earlier runs knew; rows observed since keep what this run saw.
    void restore(const std::vector<AlertRowRecord>& records);

    // The alerts this check raises. A check counts as failed when its row reads 检测失败
    // (RowCheckResult::failed). A failed check in between is no change of the coupon: gone,
    // failed, gone raises nothing; gone, failed, valid raises coupon_back. For a row it knows
    // nothing of, the state the row showed before the check stands for the coupon's.
    // coupon_low is raised once per fall below the line: again only after a check finds the
    // coupons above it, or the coupon gone (and back). Both figure alerts need a check that
    // read the row whole.
    AlertObservation observe(const RowCheckResult& result);

    // Forgets the rows that are no longer in the table and returns them.
    std::vector<RowKey> forget_absent(const WatchTable& table);
    size_t remembered() const { return rows_.size(); }

  private:
    static std::string key_of(std::string_view product_id, std::string_view coupon_link);

    int threshold_;
    int low_percent_ = kDefaultLowCouponPercent;
    int surge_units_ = 0;
    // Keyed by product ID, a zero byte and the coupon link.
    std::unordered_map<std::string, AlertRowState> rows_;
};

}  // namespace korvane
