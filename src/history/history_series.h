// What a row's history chart plots: the figures each check read afresh (a run of equal checks
// as its first and its last), and the moments the coupon ran out or came back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "history/coupon_changes.h"
#include "history/history_record.h"
#include "text/text.h"

namespace korvane {

struct SeriesPoint {
    int64_t at = 0;  // epoch seconds
    double value = 0;
};

struct HistorySeries {
    // 现在销量 of the checks that read the item page.
    std::vector<SeriesPoint> sales;
    // 现已领取 of the checks that read the count on the coupon page: not after a failed
    // coupon page, and not while the coupon is gone (the count then stays the last one read).
    std::vector<SeriesPoint> claimed;
    std::vector<CouponChange> changes;
};

// `max_points` (at least 4) caps each figure's points: a longer line is thinned as below.
HistorySeries history_series(const std::vector<HistoryRecord>& records,
                             size_t max_points = SIZE_MAX);

// At most `max_points` (at least 4) of the points, in time order: the first and the last, and
// of each of equal runs of points in between the lowest and the highest, so that a chart of
// a long history keeps every peak and dip while drawing a fixed number of points.
std::vector<SeriesPoint> thin_points(const std::vector<SeriesPoint>& points, size_t max_points);

// A cell's figure; nullopt for a cell that holds none (empty, or not starting with a digit).
std::optional<double> figure_of(const Text& cell);

}  // namespace korvane
