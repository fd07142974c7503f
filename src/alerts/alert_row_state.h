// What the alerts remember of a row between its checks: the coupon's last known state, the
// row's streak of failed checks and whether coupon_low was raised for the coupon's fall. Kept in
// the history database beside the checks, so that a restart or a command-line run started by a
// timer neither repeats nor misses an alert.
#pragma once

#include <cstdint>

#include "watchlist/coupon_transition.h"
#include "watchlist/row_key.h"

namespace korvane {

struct AlertRowState {
    KnownCoupon coupon = KnownCoupon::unknown;  // the last state a check could tell
    int failed = 0;                             // failed checks in a row
    bool raised = false;                        // check_failed was raised for this streak
    bool low_raised = false;  // coupon_low was raised; cleared above the line or when gone
    friend bool operator==(const AlertRowState&, const AlertRowState&) = default;
};

struct AlertRowRecord {
    RowKey row;
    AlertRowState state;
};

}  // namespace korvane
