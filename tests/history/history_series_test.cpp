// Thinning a long line for the chart: bounded, in time order, every peak and dip kept.
#include "history/history_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvane {
namespace {

// Times step by 60 from 1000 and values stay between 400 and 600, so each time maps back to one
// index and any value of ±5000 set later is the only extreme of its line.
std::vector<SeriesPoint> wave(size_t n) {
    std::vector<SeriesPoint> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back({1000 + static_cast<int64_t>(i) * 60, 500 + 100 * std::sin(i / 50.0)});
    return out;
}

TEST(ThinPoints, ShortLinesStayAsTheyAre) {
    const auto points = wave(100);
    // A limit equal to the line's length leaves nothing to thin, so every point comes back with
    // its time.
    const auto thinned = thin_points(points, 100);
    ASSERT_EQ(thinned.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(thinned[i].at, points[i].at);
}

TEST(ThinPoints, LongLinesKeepEndsPeaksAndOrder) {
    const struct {
        const char* name;
        size_t points;
        size_t max_points;
        size_t spike;  // index of a single outlier above the wave
        size_t dip;    // and of one below it
    } cases[] = {
        {"wave", 100000, 2000, 77777, 12345},
        {"odd limit", 5001, 101, 1, 4999},
        {"smallest limit", 1000, 1, 500, 501},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto points = wave(c.points);
        points[c.spike].value = 5000;
        points[c.dip].value = -5000;
        const auto thinned = thin_points(points, c.max_points);
        // Up to four points are allowed whatever the limit, since both ends, the spike and the dip
        // must all stay: with limit 1, spike 500 and dip 501, the points 0, 500, 501 and 999 are
        // needed.
        EXPECT_LE(thinned.size(), std::max<size_t>(c.max_points, 4));
        EXPECT_GE(thinned.size(), std::min<size_t>(c.max_points, 4));
        ASSERT_FALSE(thinned.empty());
        EXPECT_EQ(thinned.front().at, points.front().at);
        EXPECT_EQ(thinned.back().at, points.back().at);
        for (size_t i = 1; i < thinned.size(); ++i)
            EXPECT_LT(thinned[i - 1].at, thinned[i].at);
        // Each kept point is one of the line's own.
        for (const SeriesPoint& p : thinned) {
            // Inverts the time formula in wave, e.g. a time of 1120 gives index 2, so the value
            // can be compared with the unthinned line.
            const size_t i = static_cast<size_t>((p.at - 1000) / 60);
            ASSERT_LT(i, points.size());
            EXPECT_EQ(p.value, points[i].value);
        }
        const auto has = [&](size_t index) {
            return std::any_of(thinned.begin(), thinned.end(),
                               [&](const SeriesPoint& p) { return p.at == points[index].at; });
        };
        EXPECT_TRUE(has(c.spike));
        EXPECT_TRUE(has(c.dip));
    }
}

}  // namespace
}  // namespace korvane
