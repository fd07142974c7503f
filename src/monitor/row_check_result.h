// What one completed row check leaves behind, handed to the monitor's observers (alerts,
// history, the status panel) on the monitor's thread once every cell of the check has been
// written. What the check read decides the row's state by one rule, and everything that
// counts or reports failures goes by that rule.
#pragma once

#include "text/text.h"
#include "watchlist/row_states.h"
#include "watchlist/watch_table.h"

namespace korvane {

// What the coupon page told.
enum class CouponReading {
    valid,   // the page was read and shows the coupon
    gone,    // the page says the coupon ran out or the shop closed
    failed,  // the page stayed unreadable after its tries
};

// The state a check gives its row: gone whenever the coupon page says so (whatever the item
// page did), failed when either page stayed unreadable otherwise, valid when both were read.
RowState checked_state(bool item_read, CouponReading coupon);

struct RowCheckResult {
    int row = -1;              // 0-based position the row held during its check
    WatchEntry entry;          // the row's cells after the check
    Text previous_state;       // column 12 before the check ("未检测" for a new row)
    Text previous_sales;       // column 5 before the check: the reading before this one
    DateTime checked_at;       // the time written into column 13
    bool item_failed = false;  // the item page stayed unreadable after its tries
    CouponReading coupon = CouponReading::valid;
    StaleFigures stale;  // the figures this check could not read, with the causes

    const Text& product_id() const { return entry.cells[kColProductId]; }
    const Text& coupon_link() const { return entry.cells[kColCouponLink]; }
    const Text& state() const { return entry.cells[kColState]; }
    bool coupon_failed() const { return coupon == CouponReading::failed; }
    RowState outcome() const { return checked_state(!item_failed, coupon); }
    // The check counts as failed: its row reads 检测失败.
    bool failed() const { return outcome() == RowState::failed; }
    // Columns 5 and 6, and 10 and 11, hold figures read in this check.
    bool sales_read() const { return !item_failed; }
    bool claimed_read() const { return coupon == CouponReading::valid; }
};

}  // namespace korvane
