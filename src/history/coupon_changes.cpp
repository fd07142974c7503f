// Coupon state changes in a row's history.
#include "history/coupon_changes.h"

#include "watchlist/coupon_transition.h"
#include "watchlist/row_states.h"

namespace korvane {

std::vector<CouponChange> coupon_changes(const std::vector<HistoryRecord>& records) {
    std::vector<CouponChange> changes;
    KnownCoupon before = KnownCoupon::unknown;
    for (size_t i = 0; i < records.size(); ++i) {
        const HistoryRecord& r = records[i];
        // A record whose coupon page failed read no coupon state, whatever it shows.
        const RowState read = r.coupon_failed ? RowState::failed : row_state(r.state);
        const CouponTransition t = coupon_transition(before, read);
        if (t != CouponTransition::none) {
            changes.push_back({r.checked_at, t == CouponTransition::gone, i});
        }
        if (const KnownCoupon known = known_coupon(read); known != KnownCoupon::unknown) {
            before = known;
        }
    }
    return changes;
}

}  // namespace korvane
