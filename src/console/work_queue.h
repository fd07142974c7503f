// A few threads of the console's own that carry out its requests, so that the server's
// thread never waits for the table, the disk or the marketplace. The queue is bounded: a
// request that finds it full is refused rather than kept waiting without end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

class WorkQueue {
  public:
    WorkQueue(int threads, size_t most_waiting);
    // Runs what is queued, then joins the threads.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // False when the queue is full or shutting down; `work` is then not run.
    bool post(std::function<void()> work);

  private:
    void run();

    const size_t most_waiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> waiting_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace korvane
