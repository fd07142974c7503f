// The console's worker threads and their bounded queue.
#include "console/work_queue.h"

namespace korvane {

// threads_ is the last member, so every field run() touches is built before a thread starts.
WorkQueue::WorkQueue(int threads, size_t most_waiting) : most_waiting_(most_waiting) {
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { run(); });
}

WorkQueue::~WorkQueue() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

bool WorkQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        // ending_ is read under the lock, so nothing joins the queue once the destructor has set
        // it.
        if (ending_ || waiting_.size() >= most_waiting_) return false;
        waiting_.push_back(std::move(work));
    }
    wake_.notify_one();
    return true;
}

void WorkQueue::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
            // Threads leave only on an empty queue, so after ending_ they still run every queued
            // item first.
            if (waiting_.empty()) return;
            work = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Run outside the lock, so other threads keep posting and taking meanwhile.
        work();
    }
}

}  // namespace korvane
