// A clock the tests move by hand and random sources they fix, for the pacing tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "pacing/host_pacer.h"

namespace korvane::test {

// Starts an hour after the steady clock's epoch; moves only when told. Safe across threads.
class ManualClock {
  public:
    PacingTime now() const { return PacingTime(std::chrono::nanoseconds(ns_->load())); }
    void advance(std::chrono::nanoseconds by) { ns_->fetch_add(by.count()); }
    PacingClock function() const {
        return [ns = ns_] { return PacingTime(std::chrono::nanoseconds(ns->load())); };
    }
    // A sleep for wait_turn that moves this clock instead of the thread.
    std::function<void(std::chrono::milliseconds)> sleeper() const {
        return [ns = ns_](std::chrono::milliseconds d) {
            ns->fetch_add(std::chrono::nanoseconds(d).count());
        };
    }

  private:
    std::shared_ptr<std::atomic<int64_t>> ns_ = std::make_shared<std::atomic<int64_t>>(
        std::chrono::nanoseconds(std::chrono::hours(1)).count());
};

// Always the same number in [0, 1]; the test may change it.
class FixedRandom {
  public:
    explicit FixedRandom(double value) : value_(std::make_shared<std::atomic<double>>(value)) {}
    void set(double value) { value_->store(value); }
    UnitRandom function() const {
        return [v = value_] { return v->load(); };
    }

  private:
    std::shared_ptr<std::atomic<double>> value_;
};

// A seeded sequence (SplitMix64), the same on every platform.
inline UnitRandom seeded_random(uint64_t seed) {
    auto state = std::make_shared<uint64_t>(seed);
    return [state] {
        uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    };
}

}  // namespace korvane::test
