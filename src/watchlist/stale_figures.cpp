// Stale figures: which cells they cover and what their tooltip says.
#include "watchlist/stale_figures.h"

#include "text/code_page.h"
#include "watchlist/watch_table.h"

namespace korvane {

bool StaleFigures::covers(int column) const {
    if (column == kColSalesNow || column == kColSold) return !sales_cause.empty();
    if (column == kColClaimedNow) return !claimed_cause.empty();
    // The rate is worked out from the units sold and the coupons claimed.
    if (column == kColRate) return any();
    return false;
}

Text StaleFigures::tip(int column) const {
    if (!covers(column)) return {};
    Text out;
    if (!sales_cause.empty() && column != kColClaimedNow) {
        out += gbk("商品页本次未能读取：") + sales_cause + "\n";
    }
    if (!claimed_cause.empty() && column != kColSalesNow && column != kColSold) {
        out += gbk("优惠券页本次未能读取：") + claimed_cause + "\n";
    }
    return out + gbk("显示的是上次读数");
}

}  // namespace korvane
