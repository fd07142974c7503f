// A small loopback marketplace for the tests: item pages by product ID, coupon pages by
// activity ID, and a few IDs that stand for the ways a page fails.
//
//   product ID (item pages)               activity ID (coupon pages)
//   ""         no such item               `gone_activity`  the coupon has run out
//   "bad"      status 500                 "gone"           the shop is closed
//   "drop"     closed before any answer   "busy"           a page without the coupon's figures
//   "junk"     bytes that are no page     "hang"           never answers
//   "silent"   never answers
//   "trickle"  one byte a second
//
// Any other item sells 150 a month, any other coupon is valid with 60 left and 40 claimed.
// With MarketFigures::by_id the figures tell rows apart instead: an item sells 100 plus the
// last two digits of its ID, a coupon has its activity ID claimed. A short link of the click
// service ("/t?...") never answers.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "probes/endpoints.h"
#include "support/loopback_server.h"
#include "text/code_page.h"
#include "watchlist/row_states.h"
#include "watchlist/watch_table.h"

namespace korvane::test {

enum class MarketFigures { fixed, by_id };

// The value of `name` in a request target's query, up to the next '&'; empty when absent.
inline std::string query_value(const std::string& target, std::string_view name) {
    for (size_t at = target.find(name); at != std::string::npos; at = target.find(name, at + 1)) {
        const size_t value = at + name.size();
        if (at == 0 || (target[at - 1] != '?' && target[at - 1] != '&')) continue;
        if (value >= target.size() || target[value] != '=') continue;
        const size_t end = target.find('&', value);
        return target.substr(value + 1, end == std::string::npos ? end : end - value - 1);
    }
    return {};
}

inline Reply small_item_page(const std::string& id, MarketFigures figures) {
    if (id.empty()) return Reply::ok("{\"ret\":\"ERROR\"}");
    if (id == "bad") return Reply::with_status(500, "error");
    if (id == "drop") return Reply::failing(Fault::close_before_reply);
    if (id == "junk") return Reply::ok(std::string("\xFF\xFE\x00\x80", 4));
    if (id == "silent") return Reply::failing(Fault::never_reply);
    if (id == "trickle") return Reply::trickling("{\"x\":\"月销150笔\"}", std::chrono::seconds(1));
    int sales = 150;
    if (figures == MarketFigures::by_id) {
        int last_two = 0;
        for (size_t i = id.size() > 2 ? id.size() - 2 : 0; i < id.size(); ++i) {
            if (id[i] >= '0' && id[i] <= '9') last_two = last_two * 10 + (id[i] - '0');
        }
        sales = 100 + last_two;
    }
    return Reply::ok("{\"x\":\"月销" + std::to_string(sales) + "笔\"}");
}

inline Reply small_marketplace(const RecordedRequest& r, std::string_view gone_activity = {},
                               MarketFigures figures = MarketFigures::fixed) {
    if (r.target.rfind("/cache/wdetail/", 0) == 0) {
        return small_item_page(query_value(r.target, "id"), figures);
    }
    if (r.target.rfind("/t?", 0) == 0) return Reply::failing(Fault::never_reply);
    const std::string activity = query_value(r.target, "activityId");
    if (!activity.empty() && activity == gone_activity) {
        return Reply::ok("优惠券 该优惠券不存在或者已经过期");
    }
    if (activity == "gone") return Reply::ok("优惠券 您浏览店铺不存在或已经关闭");
    if (activity == "busy") return Reply::ok("busy");
    if (activity == "hang") return Reply::failing(Fault::never_reply);
    if (figures == MarketFigures::by_id) {
        return Reply::ok("<b>优惠券</b><i class=\"count\">" + activity + "</i>");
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
