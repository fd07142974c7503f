// Coupon state changes in a row's history.
#include "history/coupon_changes.h"

#include <optional>

#include "watchlist/row_states.h"

namespace korvane {

std::vector<CouponChange> coupon_changes(const std::vector<HistoryRecord>& records) {
    std::vector<CouponChange> changes;
    std::optional<bool> was_gone;
    for (size_t i = 0; i < records.size(); ++i) {
        const HistoryRecord& r = records[i];
        const RowState state = row_state(r.state);
        if (r.coupon_failed || (state != RowState::valid && state != RowState::gone)) continue;
        const bool gone = state == RowState::gone;
        if (was_gone && *was_gone != gone) changes.push_back({r.checked_at, gone, i});
        was_gone = gone;
    }
    return changes;
}

}  // namespace korvane
