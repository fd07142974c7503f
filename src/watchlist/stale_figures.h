// Which of a row's figures its last check could not read, and why. Such a figure is an
// earlier reading: the table shows it greyed with the cause, and nothing passes it on as new.
#pragma once

#include "text/text.h"

namespace korvane {

struct StaleFigures {
    Text sales_cause;    // set: columns 5 and 6 are an earlier reading; why the item page failed
    Text claimed_cause;  // set: column 10 is; why the coupon page failed
    // Column 11, the rate, is stale when either is: it is worked out from both.

    bool any() const { return !sales_cause.empty() || !claimed_cause.empty(); }
    bool covers(int column) const;
    // The tooltip of a stale cell: which page failed, why, and that the figure is older.
    Text tip(int column) const;
    friend bool operator==(const StaleFigures&, const StaleFigures&) = default;
};

}  // namespace korvane
