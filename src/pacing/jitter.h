// Random spread of waits and gaps, so that requests and passes do not fall into a fixed beat.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace korvane {

// Numbers in [0, 1), evenly spread. Pacing code takes one of these so tests can fix it.
using UnitRandom = std::function<double()>;

// A source seeded from the system; it may be called from several threads at once.
UnitRandom system_unit_random();

// `value` moved within ±`spread` of itself (0.25: ±25 %) by `unit`: 0 gives the low end, 0.5
// the value itself, 1 the high end. A unit outside [0, 1] counts as the nearer end.
std::chrono::milliseconds jittered(std::chrono::milliseconds value, double spread, double unit);

// The spread of the pause before a pass.
constexpr double kPassPauseJitter = 0.10;

// The pause before a pass moved within ±10 %, kept within 0 and the 32-bit millisecond range
// that the monitor's delay takes.
int32_t jittered_pass_pause_ms(int32_t pause_ms, double unit);

}  // namespace korvane
