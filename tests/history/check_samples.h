// Row checks for the history tests: a product's row as the monitor leaves it after a check.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/row_check_result.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane::test {

// A sample with no optional fields set is a valid coupon, with neither the item page nor the
// coupon page failed.
struct CheckSample {
    std::string product_id;
    std::string coupon_link;
    int64_t at = 0;  // epoch seconds
    int sales_now = 0;
    int claimed_now = 0;
    const char* state = "状态正常";     // UTF-8
    const char* title = "纯棉短袖T恤";  // UTF-8
    bool item_failed = false;
    bool coupon_failed = false;
};

// The baselines are fixed at 100 sales and 10 claimed. Sold is sales_now minus 100, so 130 gives
// "30". The rate is sold followed by ".5" ("30.5"), or empty when claimed_now is still 10. The
// title and state are stored in GBK. The coupon reads failed, gone, or keeps the default.
inline RowCheckResult row_check(const CheckSample& s) {
    RowCheckResult r;
    r.row = 0;
    auto& c = r.entry.cells;
    c[kColQq] = "10001";
    c[kColTitle] = gbk_from_utf8(s.title);
    c[kColProductId] = s.product_id;
    c[kColSalesAtAdd] = "100";
    c[kColSalesNow] = std::to_string(s.sales_now);
    c[kColSold] = std::to_string(s.sales_now - 100);
    c[kColCouponLink] = s.coupon_link;
    c[kColCouponTotal] = "1000";
    c[kColClaimedAtAdd] = "10";
    c[kColClaimedNow] = std::to_string(s.claimed_now);
    c[kColRate] = s.claimed_now == 10 ? "" : std::to_string(s.sales_now - 100) + ".5";
    c[kColState] = gbk_from_utf8(s.state);
    // The check time comes from the local time of `at`, so the text depends on the zone in force
    // when the sample is built.
    r.checked_at = local_from_epoch(s.at);
    c[kColCheckTime] = text_from_datetime(r.checked_at);
    r.previous_state = gbk("未检测");
    r.item_failed = s.item_failed;
    if (s.coupon_failed) {
        r.coupon = CouponReading::failed;
    } else if (row_state(c[kColState]) == RowState::gone) {
        r.coupon = CouponReading::gone;
    }
    return r;
}

// 2026-12-12 06:05:00 UTC.
inline constexpr int64_t kSampleTime = 1797055500;
// Seconds in one day, for samples spaced by days.
inline constexpr int64_t kDay = 24 * 60 * 60;

}  // namespace korvane::test
