// Coupon state transitions between two readings.
#include "watchlist/coupon_transition.h"

namespace korvane {

KnownCoupon known_coupon(RowState state) {
    switch (state) {
        case RowState::valid:
            return KnownCoupon::valid;
        case RowState::gone:
            return KnownCoupon::gone;
        default:
            return KnownCoupon::unknown;
    }
}

// Examples: unknown then gone gives gone, gone then valid gives back, and valid then valid, or
// gone then a failed reading, gives none.
CouponTransition coupon_transition(KnownCoupon before, RowState read) {
    if (read == RowState::gone && before != KnownCoupon::gone) return CouponTransition::gone;
    if (read == RowState::valid && before == KnownCoupon::gone) return CouponTransition::back;
    return CouponTransition::none;
}

}  // namespace korvane
