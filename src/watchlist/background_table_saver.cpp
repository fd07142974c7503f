/*
 * Does list file writes on a worker thread. save and remove put the newest request into pending_
 * under the mutex and count it. run takes that request, writes outside the lock, then marks every
 * request counted so far as done, and flush waits on that count. The destructor stops the worker
 * only once pending_ is empty.
 */
#include "watchlist/background_table_saver.h"

#include "watchlist/list_file.h"

namespace korvane {

BackgroundTableSaver::BackgroundTableSaver(ListFileStore& store)
    : store_(store), thread_([this] { run(); }) {}

BackgroundTableSaver::~BackgroundTableSaver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundTableSaver::save(const WatchTable& table) {
    request(list_file_bytes(table));
}

void BackgroundTableSaver::remove() {
    request(std::nullopt);
}

void BackgroundTableSaver::request(std::optional<Bytes> bytes) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(bytes);
        ++requested_;
    }
    changed_.notify_all();
}

bool BackgroundTableSaver::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const uint64_t target = requested_;
    return changed_.wait_for(lock, limit, [&] { return done_ >= target; });
}

void BackgroundTableSaver::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return pending_.has_value() || stopping_; });
        if (!pending_) return;  // stopping with nothing left to do
        std::optional<Bytes> job = std::move(*pending_);
        pending_.reset();
        // Requests overwritten before this take are superseded: after three quick saves, covers is
        // 3, so done_ jumps to 3 after one write.
        const uint64_t covers = requested_;
        lock.unlock();

        if (job) {
            store_.save_bytes(*job);
        } else {
            store_.remove();
        }

        lock.lock();
        done_ = covers;
        changed_.notify_all();
    }
}

}  // namespace korvane
