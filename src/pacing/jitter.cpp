// Random spread of waits and gaps.
#include "pacing/jitter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>

namespace korvane {

// Every copy of the returned function shares one engine through the shared_ptr, and the mutex
// serialises the draws. The engine is seeded once from random_device.
UnitRandom system_unit_random() {
    struct Source {
        std::mutex mutex;
        std::mt19937_64 engine{std::random_device{}()};
        std::uniform_real_distribution<double> unit{0.0, 1.0};
    };
    auto source = std::make_shared<Source>();
    return [source] {
        std::lock_guard lock(source->mutex);
        return source->unit(source->engine);
    };
}

std::chrono::milliseconds jittered(std::chrono::milliseconds value, double spread, double unit) {
    if (!(unit >= 0.0)) unit = 0.0;  // NaN too
    unit = std::min(unit, 1.0);
    // The unit maps linearly onto 1−spread to 1+spread: 1000 ms with spread 0.25 and unit 0.8
    // gives factor 1.15, so 1150 ms.
    const double factor = 1.0 + spread * (2.0 * unit - 1.0);
    const double ms = std::round(static_cast<double>(value.count()) * factor);
    // A negative spread can push the factor below zero; such results become 0. Large ones stop at
    // half the int64 maximum.
    if (ms <= 0.0) return std::chrono::milliseconds(0);
    constexpr double kMost = static_cast<double>(std::numeric_limits<int64_t>::max() / 2);
    return std::chrono::milliseconds(static_cast<int64_t>(std::min(ms, kMost)));
}

int32_t jittered_pass_pause_ms(int32_t pause_ms, double unit) {
    // A negative pause counts as 0, and the result is clamped to the int32 maximum.
    const auto ms =
        jittered(std::chrono::milliseconds(std::max(pause_ms, 0)), kPassPauseJitter, unit);
    return static_cast<int32_t>(std::min<int64_t>(ms.count(), std::numeric_limits<int32_t>::max()));
}

}  // namespace korvane
