// The chart of a row's history window: 现在销量 (left axis) and 现已领取 (right axis) over
// time, the figures at add time as dashed reference lines, and the moments the coupon ran
// out or came back as markers on the time axis with vertical lines through the plot.
// Series are named for their legend entries, which is also how tests find them.
#pragma once

#include <QChart>

#include "history/history_series.h"
#include "text/text.h"

namespace korvane {

// Legend names of the series.
inline constexpr const char* kSalesSeries = "现在销量";
inline constexpr const char* kClaimedSeries = "现已领取";
inline constexpr const char* kSalesAtAddSeries = "添加时销量";
inline constexpr const char* kClaimedAtAddSeries = "添加时领取";
inline constexpr const char* kGoneSeries = "优惠券领光";
inline constexpr const char* kBackSeries = "优惠券恢复";

// Above this many changes only the markers are drawn: one line series per change would
// slow the chart down more than the lines help.
constexpr size_t kMaxChangeLines = 100;

// A new chart (the caller owns it); `sales_at_add` and `claimed_at_add` are the row's cells,
// left out when they hold no figure.
QChart* build_history_chart(const HistorySeries& series, const Text& sales_at_add,
                            const Text& claimed_at_add);

}  // namespace korvane
