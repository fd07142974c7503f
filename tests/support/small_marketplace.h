// A small loopback marketplace for the tests of the window and the monitor: every item page
// reports 150 monthly sales (an item asked for without an ID does not exist), the coupon of
// one activity is gone and every other coupon is valid with 60 left and 40 claimed.
#pragma once

#include <string>
#include <string_view>

#include "probes/endpoints.h"
#include "support/loopback_server.h"
#include "text/code_page.h"
#include "watchlist/row_states.h"
#include "watchlist/watch_table.h"

namespace korvane::test {

inline Reply small_marketplace(const RecordedRequest& r, std::string_view gone_activity) {
    if (r.target.rfind("/cache/wdetail/", 0) == 0) {
        if (r.target.back() == '=') return Reply::ok("{\"ret\":\"ERROR\"}");
        return Reply::ok("{\"x\":\"月销150笔\"}");
    }
    if (r.target.find("activityId=" + std::string(gone_activity) + "&") != std::string::npos) {
        return Reply::ok("优惠券 该优惠券不存在或者已经过期");
    }
    return Reply::ok("<b>优惠券</b><i class=\"rest\">60</i><i class=\"count\">40</i>");
}

// A row of product "60<activity>" with the coupon of that activity, as an add leaves it: 100
// monthly sales and 10 coupons claimed at add time, not checked yet.
inline WatchEntry added_row(const std::string& activity) {
    WatchEntry e;
    e.cells[kColTitle] = gbk("商品") + activity;
    e.cells[kColProductId] = "60" + activity;
    e.cells[kColSalesAtAdd] = "100";
    e.cells[kColCouponLink] = coupon_page_url(activity, "77");
    e.cells[kColClaimedAtAdd] = "10";
    e.cells[kColState] = state_unchecked();
    return e;
}

}  // namespace korvane::test
