// The chart's figures from a row's checks.
#include "history/history_series.h"

#include <algorithm>
#include <cstddef>

#include "watchlist/row_states.h"

namespace korvane {

std::optional<double> figure_of(const Text& cell) {
    const Text t = text_trim(cell);
    // Only text that starts with a digit counts, so an empty cell, a placeholder word or a leading
    // minus gives no point.
    if (t.empty() || t[0] < '0' || t[0] > '9') return std::nullopt;
    return text_to_number(t);
}

std::vector<SeriesPoint> thin_points(const std::vector<SeriesPoint>& points, size_t max_points) {
    // The minimum of four leaves room for the first point, the last point and one slice of two.
    max_points = std::max<size_t>(max_points, 4);
    if (points.size() <= max_points) return points;
    std::vector<SeriesPoint> out;
    out.reserve(max_points);
    out.push_back(points.front());
    // Two points per run between the first and the last.
    const size_t inner = points.size() - 2;
    // For example, 10 points with max 6 give inner 8 and two slices: points 1–4 and 5–8. Each
    // slice keeps its minimum and maximum in time order, so 1+2+2+1 = 6 points are kept.
    const size_t runs = (max_points - 2) / 2;
    for (size_t k = 0; k < runs; ++k) {
        const size_t begin = 1 + inner * k / runs;
        const size_t end = 1 + inner * (k + 1) / runs;
        if (begin == end) continue;
        const auto [low, high] = std::minmax_element(
            points.begin() + static_cast<ptrdiff_t>(begin),
            points.begin() + static_cast<ptrdiff_t>(end),
            [](const SeriesPoint& a, const SeriesPoint& b) { return a.value < b.value; });
        // Both iterators are equal only when the slice holds a single point.
        if (low == high) {
            out.push_back(*low);
        } else if (low < high) {
            out.push_back(*low);
            out.push_back(*high);
        } else {
            out.push_back(*high);
            out.push_back(*low);
        }
    }
    out.push_back(points.back());
    return out;
}

HistorySeries history_series(const std::vector<HistoryRecord>& records, size_t max_points) {
    HistorySeries out;
    out.sales.reserve(records.size());
    out.claimed.reserve(records.size());
    for (const HistoryRecord& r : records) {
        const RowState state = row_state(r.state);
        // 检测失败 without a page named: neither figure can be trusted.
        const bool unknown_failure =
            state == RowState::failed && !r.item_failed && !r.coupon_failed;
        // A run of equal checks is its first and its last: the line the checks drew.
        const auto add = [&](std::vector<SeriesPoint>& points, const Text& cell) {
            const auto v = figure_of(cell);
            if (!v) return;
            points.push_back({r.checked_at, *v});
            // For example, a run from 1000 to 1600 reading 5 gives the points (1000, 5) and (1600,
            // 5).
            if (r.last_at() > r.checked_at) points.push_back({r.last_at(), *v});
        };
        if (!r.item_failed && !unknown_failure) add(out.sales, r.sales_now);
        // A row in the gone state draws no claimed figure.
        if (!r.coupon_failed && !unknown_failure && state != RowState::gone) {
            add(out.claimed, r.claimed_now);
        }
    }
    if (out.sales.size() > max_points) out.sales = thin_points(out.sales, max_points);
    if (out.claimed.size() > max_points) out.claimed = thin_points(out.claimed, max_points);
    // Coupon changes come from the records themselves, not from the thinned points.
    out.changes = coupon_changes(records);
    return out;
}

}  // namespace korvane
