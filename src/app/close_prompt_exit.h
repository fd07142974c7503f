// How the close prompt's exit choice ends the process. Tests put in their own so that the
// runner survives.
#pragma once

#include <functional>

namespace korvane {

struct ProcessEnd {
    // Runs first, on the window's thread: what must be kept before the end (the table, saved
    // within a bound). Empty: nothing.
    std::function<void()> keep;
    // Ends the own process at once: no clean-up, other threads cut off.
    std::function<void(int exit_code)> terminate;
    // Runs only if the process is somehow still there: the toolkit's own end of the program.
    std::function<void(int exit_code)> toolkit_exit;
};

ProcessEnd real_process_end();

// The exit choice's end, also a stop signal's: what must be kept, then the end with status 0.
void run_process_end(const ProcessEnd& end);

}  // namespace korvane
