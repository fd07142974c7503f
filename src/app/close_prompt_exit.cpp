/*
 * Supplies the real process end and runs one in order: keep, then terminate, then the toolkit's
 * exit, each skipped when empty.
 */
#include "app/close_prompt_exit.h"

#include <QCoreApplication>
#include <cstdlib>

namespace korvane {

ProcessEnd real_process_end() {
    return {
        {},
        [](int exit_code) { std::_Exit(exit_code); },
        [](int exit_code) {
            QCoreApplication::exit(exit_code);
            std::exit(exit_code);
        },
    };
}

void run_process_end(const ProcessEnd& end) {
    if (end.keep) end.keep();
    if (end.terminate) end.terminate(0);
    // Reached only when terminate is empty or returns.
    if (end.toolkit_exit) end.toolkit_exit(0);
}

}  // namespace korvane
