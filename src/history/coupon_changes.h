// The moments a row's coupon ran out or came back, read from its check history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "history/history_record.h"

namespace korvane {

struct CouponChange {
    int64_t checked_at = 0;  // the check that saw the new state
    bool gone = false;       // true: ran out (优惠券不存在,或领光); false: came back
    size_t index = 0;        // that check's position in the records
};

// Changes between consecutive readings of the coupon, oldest first, by the rule the alerts go
// by (coupon_transition): a check that read no coupon state (检测失败, or its coupon page
// stayed unreadable) is no reading, so gone, failed, gone is no change and gone, failed, valid
// is one; a first reading that finds the coupon gone is a change, a first valid one is not.
std::vector<CouponChange> coupon_changes(const std::vector<HistoryRecord>& records);

}  // namespace korvane
