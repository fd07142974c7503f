// Tells which failed attempt opens a streak of failures, so the user hears once per streak.
#pragma once

#include <atomic>

#include "files/file_result.h"

namespace korvane {

// Saves are retried by the next change, and a cause such as a full disk stays for many of
// them: the window shows one message when a streak of failures begins, none for the failures
// that follow, and the next success ends the streak. Safe to use from several threads.
class FailureStreak {
  public:
    // Records the outcome; true when it is a failure that follows a success (or nothing).
    bool note(const FileResult& result) {
        if (result.ok()) {
            failing_.store(false);
            return false;
        }
        return !failing_.exchange(true);
    }
    bool failing() const { return failing_.load(); }

  private:
    std::atomic<bool> failing_{false};
};

}  // namespace korvane
