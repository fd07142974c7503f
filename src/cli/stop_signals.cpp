// sigwait on POSIX, a console control handler on Windows.
#include "cli/stop_signals.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <utility>

namespace korvane {

#ifdef _WIN32

namespace {
std::atomic<StopSignals*> active{nullptr};

// Windows runs console control handlers on a thread of their own, not inside a signal.
BOOL WINAPI on_console_control(DWORD) {
    StopSignals* signals = active.load();
    if (signals == nullptr) return FALSE;
    signals->deliver();
    return TRUE;
}
}  // namespace

StopSignals::StopSignals(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {
    active.store(this);
    SetConsoleCtrlHandler(on_console_control, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(on_console_control, FALSE);
    active.store(nullptr);
}

void StopSignals::wait() {}

#else

namespace {
sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

StopSignals::StopSignals(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {
    const sigset_t set = stop_set();
    pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
    thread_ = std::thread([this] { wait(); });
}

StopSignals::~StopSignals() {
    closing_.store(true);
    // Aimed at the waiting thread, which takes it from its blocked set: nothing else sees it.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

void StopSignals::wait() {
    const sigset_t set = stop_set();
    for (;;) {
        int signal_number = 0;
        if (sigwait(&set, &signal_number) != 0) continue;
        if (closing_.load()) return;
        deliver();
    }
}

#endif

void StopSignals::deliver() {
    received_.store(true);
    on_stop_();
}

}  // namespace korvane
