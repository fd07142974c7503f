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

// Changes between consecutive readings of the coupon, oldest first. A check that read no
// coupon state (检测失败, or its coupon page stayed unreadable) is no reading: gone, failed,
// gone is no change, gone, failed, valid is one. The first reading is no change either.
std::vector<CouponChange> coupon_changes(const std::vector<HistoryRecord>& records);

}  // namespace korvane
