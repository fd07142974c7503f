// Ends a command-line run on SIGINT or SIGTERM (Ctrl+C, Ctrl+Break or the console closing on
// Windows). No handler runs inside a signal: the signals are blocked and taken by sigwait on
// a thread of its own, which calls `on_stop` like any other code.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#endif

namespace korvane {

class StopSignals {
  public:
    // Make it before any other thread of the run: threads started afterwards inherit the
    // blocked signals, so none of them is ended by one. `on_stop` may be called more than
    // once.
    explicit StopSignals(std::function<void()> on_stop);
    // Stops the waiting thread and gives the calling thread its signal mask back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool received() const { return received_.load(); }

    // For the platform's handler: what a stop signal does.
    void deliver();

  private:
    void wait();

    const std::function<void()> on_stop_;
    std::atomic<bool> received_{false};
    std::atomic<bool> closing_{false};
#ifndef _WIN32
    sigset_t old_mask_;
    std::thread thread_;
#endif
};

}  // namespace korvane
