// Telling a supervising service manager how a run goes: ready, still alive, stopping, and a
// status line. The manager's own (systemd through libsystemd) does nothing when no manager
// listens; tests put in one of their own.
#pragma once

#include <chrono>
#include <string>

namespace korvane {

class ServiceNotifier {
  public:
    virtual ~ServiceNotifier() = default;
    // Newline-separated "NAME=value" assignments, "READY=1" and the like.
    virtual void notify(const std::string& state) = 0;
    // How often the manager wants to hear that the run is alive; zero when it does not watch.
    virtual std::chrono::microseconds watchdog_interval() = 0;
};

// systemd's: sd_notify to $NOTIFY_SOCKET, the watchdog from $WATCHDOG_USEC (and
// $WATCHDOG_PID, when set, naming this process). Without NOTIFY_SOCKET nothing is sent.
ServiceNotifier& system_service_notifier();

// Half the watchdog's interval, as the manager asks its services to ping; zero for none.
std::chrono::milliseconds watchdog_ping_period(ServiceNotifier& service);

}  // namespace korvane
