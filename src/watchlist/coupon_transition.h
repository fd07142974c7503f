// The one rule for when a coupon ran out or came back, from the last state known before a
// check and what the check read. The alerts and the history's chart both go by it.
#pragma once

#include <cstdint>

#include "watchlist/row_states.h"

namespace korvane {

enum class KnownCoupon : uint8_t {
    unknown = 0,  // no check has told yet
    valid = 1,
    gone = 2,
};

// valid and gone tell the coupon's state; anything else (检测失败, 未检测) tells nothing.
KnownCoupon known_coupon(RowState state);

enum class CouponTransition { none, gone, back };

// Gone: the check reads gone after anything but gone, a first reading included (a row added
// with its coupon already gone is news to act on). Back: it reads valid after gone. A check
// that reads no coupon state changes nothing, so gone, failed, gone is no change.
CouponTransition coupon_transition(KnownCoupon before, RowState read);

}  // namespace korvane
