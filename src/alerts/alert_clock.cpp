// The real clock of the push sender.
#include "alerts/alert_clock.h"

namespace korvane {
namespace {

class SystemAlertClock final : public AlertClock {
  public:
    // Steady time, which no wall-clock change moves, times the rate window and the retries.
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    // Wall-clock time, for what needs the calendar or a real timestamp, such as quiet hours.
    int64_t epoch_ms() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                    TimePoint deadline) override {
        wake.wait_until(lock, deadline);
    }
};

}  // namespace

AlertClock& system_alert_clock() {
    // Constructed on first call and shared by every caller, e.g. each sender built with the
    // default clock.
    static SystemAlertClock clock;
    return clock;
}

}  // namespace korvane
