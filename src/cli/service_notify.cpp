// The service manager's notifications through libsystemd.
#include "cli/service_notify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace korvane {
namespace {

class SystemdNotifier final : public ServiceNotifier {
  public:
    void notify(const std::string& state) override {
        // Fails only when a manager listens and the socket refuses: nothing the run can mend,
        // and the manager's own time-outs say it.
        sd_notify(0, state.c_str());
    }
    std::chrono::microseconds watchdog_interval() override {
        uint64_t usec = 0;
        if (sd_watchdog_enabled(0, &usec) <= 0) return std::chrono::microseconds{0};
        return std::chrono::microseconds(usec);
    }
};

}  // namespace

ServiceNotifier& system_service_notifier() {
    static SystemdNotifier notifier;
    return notifier;
}

std::chrono::milliseconds watchdog_ping_period(ServiceNotifier& service) {
    const std::chrono::microseconds interval = service.watchdog_interval();
    if (interval.count() <= 0) return std::chrono::milliseconds{0};
    // Never zero for a watchdog that is on: a sub-millisecond interval still pings each time.
    return std::max(std::chrono::milliseconds{1},
                    std::chrono::duration_cast<std::chrono::milliseconds>(interval / 2));
}

}  // namespace korvane
