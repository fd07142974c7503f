// Stale figures: which cells they cover and what their tooltip says.
#include "watchlist/stale_figures.h"

#include "text/code_page.h"
#include "watchlist/watch_table.h"

namespace korvane {

bool StaleFigures::covers(int column) const {
    if (column == kColSalesNow || column == kColSold) return !sales_cause.empty();
    if (column == kColClaimedNow || column == kColRate) return !claimed_cause.empty();
    return false;
}

Text StaleFigures::tip(int column) const {
    if (!covers(column)) return {};
    const bool sales = column == kColSalesNow || column == kColSold;
    return (sales ? gbk("商品页") : gbk("优惠券页")) + gbk("本次未能读取：") +
           (sales ? sales_cause : claimed_cause) + gbk("\n显示的是上次读数");
}

}  // namespace korvane
