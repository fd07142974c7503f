// Whether another thread of this process is asleep in the kernel (waiting on a lock, a
// condition or a timer), so a test can act exactly once that thread has started to wait.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace korvane::test {

inline pid_t current_thread_id() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

inline bool thread_sleeps(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "tid (name) S ...": the state follows the name, which may hold spaces and brackets.
    const size_t end_of_name = line.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
           line[end_of_name + 2] == 'S';
}

// Waits until `done` holds or the thread sleeps, at most `limit`; true when the thread slept
// with `done` still false.
inline bool wait_until_asleep_or(pid_t tid, const std::function<bool()>& done,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return false;
        if (tid != 0 && thread_sleeps(tid)) return !done();
        std::this_thread::yield();
    }
    return false;
}

}  // namespace korvane::test
