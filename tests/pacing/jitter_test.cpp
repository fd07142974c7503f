// Random spread: its bounds, the pass pause's range, and the system's source.
#include "pacing/jitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvane {
namespace {

using namespace std::chrono_literals;

TEST(Jitter, SpreadsWithinTheGivenShare) {
    // The result is value × (1 − s + 2s × unit), with unit held to [0, 1] and NaN treated like 0,
    // rounded to the millisecond and never below zero. For example, 30 s at spread 0.2 and unit
    // 0.25 gives 30 × 0.9 = 27 s, and 3 ms at unit 0 gives 2.25, so 2 ms.
    const struct {
        std::chrono::milliseconds value;
        double spread;
        double unit;
        std::chrono::milliseconds out;
    } cases[] = {
        {1000ms, 0.25, 0.0, 750ms},  {1000ms, 0.25, 0.5, 1000ms}, {1000ms, 0.25, 1.0, 1250ms},
        {1000ms, 0.25, -3.0, 750ms}, {1000ms, 0.25, 7.0, 1250ms}, {1000ms, 0.25, NAN, 750ms},
        {0ms, 0.25, 1.0, 0ms},       {3ms, 0.25, 0.0, 2ms},       {30s, 0.2, 0.25, 27s},
        {-5ms, 0.25, 0.5, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.count() << " " << c.spread << " " << c.unit);
        EXPECT_EQ(jittered(c.value, c.spread, c.unit), c.out);
    }
}

TEST(Jitter, PassPauseWithinATenthAndTheMillisecondRange) {
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    // The pause is spread by ±10 % and held within 0 and the largest int32: 600000 spans 540000 to
    // 660000. The largest value at unit 1.0 would overflow the type and is cut to it, while at 0.0
    // it gives 2147483647 × 0.9 ≈ 1932735282.3, kept as 1932735282.
    const struct {
        int32_t pause;
        double unit;
        int32_t out;
    } cases[] = {
        {600000, 0.0, 540000}, {600000, 0.5, 600000}, {600000, 1.0, 660000},    {0, 1.0, 0},
        {-100, 0.5, 0},        {kMost, 1.0, kMost},   {kMost, 0.0, 1932735282},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pause << " " << c.unit);
        EXPECT_EQ(jittered_pass_pause_ms(c.pause, c.unit), c.out);
    }
}

TEST(Jitter, TheSystemSourceStaysInItsRangeAndVaries) {
    const UnitRandom random = system_unit_random();
    // low and high start past each other, so the first draw sets both.
    double low = 1;
    double high = 0;
    for (int i = 0; i < 10000; ++i) {
        const double u = random();
        // Every draw must lie in [0, 1), with 1 itself excluded.
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        low = std::min(low, u);
        high = std::max(high, u);
    }
    // Ten thousand draws all within a tenth of one end would be a broken source.
    EXPECT_LT(low, 0.1);
    EXPECT_GT(high, 0.9);
}

}  // namespace
}  // namespace korvane
