// What the benchmarks share: a millisecond stopwatch, and the rows of the history benchmarks
// (a product ID and coupon link per row, checks from a fixed start time).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace korvane::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The first check of the history benchmarks, in epoch seconds.
constexpr int64_t kHistoryStart = 1797055500;

inline std::string product_of(int row) {
    return std::to_string(520000000000LL + row);
}

inline std::string link_of(int row) {
    return "http://shop.m.taobao.com/shop/coupon.htm?activityId=" + std::to_string(900000 + row) +
           "&sellerId=2000000";
}

}  // namespace korvane::bench
