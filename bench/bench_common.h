// What the benchmarks share: a millisecond stopwatch.
#pragma once

#include <chrono>

namespace korvane::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace korvane::bench
