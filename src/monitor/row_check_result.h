// What one completed row check leaves behind, handed to the monitor's observers (alerts,
// history) on the monitor's thread once every cell of the check has been written.
#pragma once

#include "text/text.h"
#include "watchlist/watch_table.h"

namespace korvane {

struct RowCheckResult {
    int row = -1;                // 0-based position the row held during its check
    WatchEntry entry;            // the row's cells after the check
    Text previous_state;         // column 12 before the check ("未检测" for a new row)
    DateTime checked_at;         // the time written into column 13
    bool item_failed = false;    // the item page stayed unreadable after its tries
    bool coupon_failed = false;  // the coupon page stayed unreadable after its tries

    const Text& product_id() const { return entry.cells[kColProductId]; }
    const Text& coupon_link() const { return entry.cells[kColCouponLink]; }
    const Text& state() const { return entry.cells[kColState]; }
    bool failed() const { return item_failed || coupon_failed; }
};

}  // namespace korvane
