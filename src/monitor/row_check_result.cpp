// The one rule from what a check read to its row's state.
#include "monitor/row_check_result.h"

namespace korvane {

RowState checked_state(bool item_read, CouponReading coupon) {
    if (coupon == CouponReading::gone) return RowState::gone;
    if (!item_read || coupon == CouponReading::failed) return RowState::failed;
    return RowState::valid;
}

}  // namespace korvane
