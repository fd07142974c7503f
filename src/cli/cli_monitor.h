// What --check-once and --watch set up alike: the controller's options (the marketplace probes
// and the run's clock), an observer that writes the controller's notices and alert events as
// lines of a log, and the alert settings read as the run starts.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/cli_log.h"
#include "cli/cli_run.h"
#include "control/monitor_controller.h"

namespace korvane {

// How long a run waits for the list file to be written before it says the save did not end.
constexpr std::chrono::milliseconds kCliSaveLimit{60000};

ControllerOptions cli_controller_options(const CliEnvironment& env);

// Notices go to `lines` after `notice_prefix`, alert events one line each.
class LoggedNotices final : public ControllerObserver {
  public:
    LoggedNotices(LineLog& lines, std::string notice_prefix)
        : lines_(lines), notice_prefix_(std::move(notice_prefix)) {}
    void alerts_raised(const std::vector<AlertEvent>& events) override;
    void notice(const Text& text) override;

  private:
    LineLog& lines_;
    const std::string notice_prefix_;
};

// The alert settings as the file has them now; settings that cannot be read are said on
// `messages`, and the alerts then keep their defaults.
void reload_cli_alert_settings(MonitorController& control, LineLog& messages);

}  // namespace korvane
