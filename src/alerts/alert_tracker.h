// Turns completed row checks into alerts: coupon state changes between two checks of the
// same row, and streaks of failed checks. Fed on the monitor thread; not thread-safe.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "alerts/alert_event.h"
#include "monitor/row_check_result.h"
#include "watchlist/watch_table.h"

namespace korvane {

constexpr int kDefaultFailureThreshold = 3;

class AlertTracker {
  public:
    explicit AlertTracker(int failure_threshold = kDefaultFailureThreshold);

    // Failed checks in a row that raise check_failed; values below 1 count as 1. A streak
    // already longer than a lowered threshold raises at its next failed check.
    void set_failure_threshold(int threshold);
    int failure_threshold() const { return threshold_; }

    // The alerts this check raises, usually none. A check counts as failed when the row
    // shows 检测失败 or one of its pages stayed unreadable. A failed check in between is no
    // change of the coupon: gone, failed, gone raises nothing; gone, failed, valid raises
    // coupon_back (as long as this tracker saw the streak start).
    std::vector<AlertEvent> observe(const RowCheckResult& result);

    // Forgets the streaks of rows that are no longer in the table.
    void forget_absent(const WatchTable& table);
    // Rows in a failure streak (the only ones remembered).
    size_t remembered() const { return streaks_.size(); }

  private:
    using Identity = std::pair<Text, Text>;  // product ID, coupon link
    struct Streak {
        int failed = 0;
        bool raised = false;
        Text last_known;  // the last state that was not 检测失败, empty when not seen
    };

    int threshold_;
    std::map<Identity, Streak> streaks_;
};

}  // namespace korvane
