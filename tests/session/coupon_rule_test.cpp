// The alerts and the history's chart tell the same story of a coupon: for any sequence of
// checks, the alert tracker raises coupon_gone and coupon_back at exactly the checks where
// the history marks the coupon running out and coming back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/alert_test_rows.h"
#include "alerts/alert_tracker.h"
#include "history/coupon_changes.h"

namespace korvane {
namespace {

// One letter per check: v valid, g gone, f 检测失败; "g3 v5" lists the changes found.
std::string from_alerts(const std::string& states) {
    AlertTracker tracker;
    std::string out;
    Text previous = state_unchecked();
    for (size_t i = 0; i < states.size(); ++i) {
        const Text& state = states[i] == 'v'   ? state_valid()
                            : states[i] == 'g' ? state_gone()
                                               : state_failed();
        for (const AlertEvent& e :
             tracker.observe(test::check_result(test::watch_row("1", state), previous)).events) {
            if (e.kind == AlertKind::check_failed) continue;
            if (!out.empty()) out += ' ';
            out += (e.kind == AlertKind::coupon_gone ? 'g' : 'v') + std::to_string(i);
        }
        previous = state;
    }
    return out;
}

std::string from_history(const std::string& states) {
    std::vector<HistoryRecord> records;
    for (size_t i = 0; i < states.size(); ++i) {
        HistoryRecord r;
        r.checked_at = static_cast<int64_t>(i);
        r.state = states[i] == 'v'   ? state_valid()
                  : states[i] == 'g' ? state_gone()
                                     : state_failed();
        records.push_back(r);
    }
    std::string out;
    for (const CouponChange& c : coupon_changes(records)) {
        if (!out.empty()) out += ' ';
        out += (c.gone ? 'g' : 'v') + std::to_string(c.index);
    }
    return out;
}

TEST(CouponRule, AlertsAndHistoryAgree) {
    for (const char* states : {"g", "v", "f", "gv", "vg", "gfg", "gfv", "fg", "fv", "vfgfv",
                               "ggvvgg", "fffg", "gvgvg"}) {
        SCOPED_TRACE(states);
        EXPECT_EQ(from_alerts(states), from_history(states));
    }
    // The first-check case, decided: a row whose coupon is gone at its first check is news.
    EXPECT_EQ(from_alerts("g"), "g0");
}

}  // namespace
}  // namespace korvane
