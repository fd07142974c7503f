// The command line's entry points: the arguments in, the output on two streams, the exit
// status out. Tests call run_cli in the same process; main() calls run_command_line before
// any window exists.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "text/text.h"

namespace korvane {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a row's check, a save or an export failed
constexpr int kExitUsage = 2;   // wrong arguments, or the data directory cannot be used

class ServiceNotifier;

// What a run takes from its surroundings; tests replace the clock.
struct CliEnvironment {
    std::function<DateTime()> clock = now_local;  // check times and log stamps
    int probe_timeout_s = 0;                      // the probes' client time-out (0: default)
    // How long a run that ends waits for its alert pushes to be delivered or fail for good.
    std::chrono::milliseconds push_drain_limit{60000};
    // Where --watch says it is ready, alive and stopping; nullptr: systemd's (service_notify.h).
    ServiceNotifier* service = nullptr;
    // The output and the messages go to the systemd journal: their lines carry priorities.
    bool out_to_journal = false;
    bool err_to_journal = false;
};

// `args` without the program name. Normal output goes to `out`, messages to `err` (UTF-8).
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const CliEnvironment& env = {});

// run_cli on the process's arguments and its standard output and error.
int run_command_line(int argc, char** argv);

}  // namespace korvane
