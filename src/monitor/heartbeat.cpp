// The monitor's heartbeat, paced by the steady clock.
#include "monitor/heartbeat.h"

namespace korvane {

Heartbeat::Heartbeat(std::function<void()> beat, std::chrono::milliseconds every)
    : beat_(std::move(beat)), every_(every), enabled_(beat_ && every_.count() > 0) {}

void Heartbeat::beat_if_due() {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // The first call always beats; after that, with a 5 s period and a beat at t, nothing happens
    // until t + 5 s.
    if (beaten_ && now < last_ + every_) return;
    beaten_ = true;
    last_ = now;
    beat_();
}

Heartbeat::Clock::time_point Heartbeat::due() const {
    if (!enabled_) return Clock::time_point::max();
    // Before the first beat this is now, so a pause's first slice ends at once and beats.
    return beaten_ ? last_ + every_ : Clock::now();
}

}  // namespace korvane
