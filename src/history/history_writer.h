// The history's writer: a thread of its own behind a bounded queue, so that recording a check
// costs the caller a copy and never a wait on the disk. Each wake-up writes what has queued
// up in one transaction. Records older than the retention period are pruned when the file is
// opened and then once a day.
//
// A history that cannot be written (cannot be opened, not a database, damaged, read-only,
// disk full) is reported once through on_error; from then on records are dropped and
// counted, and nothing is retried.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "history/history_record.h"
#include "monitor/row_check_result.h"
#include "text/text.h"

namespace korvane {

struct HistoryWriterOptions {
    int retention_days = 180;
    // Called at most once, on the writer's thread, with a message for the status panel (GBK).
    std::function<void(const Text& message)> on_error;
    // Records beyond this many waiting are dropped (and counted), never waited for.
    size_t queue_capacity = 10000;
    // The clock that pruning goes by, in epoch seconds; the system clock when empty.
    std::function<int64_t()> now;
    // How long a write waits for another connection's lock before it counts as failed.
    int busy_timeout_ms = 5000;
};

class HistoryWriter {
  public:
    // Starts the thread, which opens (or creates) `file`; returns at once.
    explicit HistoryWriter(std::filesystem::path file, HistoryWriterOptions options = {});
    // Writes everything queued, then stops.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Queues the check and returns: safe from any thread.
    void record(const RowCheckResult& check);
    // Returns once every record queued before the call is written (or dropped).
    void flush();
    // Writes everything queued and stops the thread; later records are dropped. Call it from
    // the owner's thread; the destructor does it too.
    void close();

    // True once the history has failed (after on_error).
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    uint64_t written() const { return written_.load(std::memory_order_relaxed); }
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    struct Pending {
        DateTime when;
        HistoryRecord record;
    };
    void run();

    const std::filesystem::path file_;
    const HistoryWriterOptions options_;

    std::mutex mutex_;
    std::condition_variable wake_;  // the writer: records queued or stopping
    std::condition_variable done_;  // flush: a batch finished or the thread ended
    std::vector<Pending> queue_;
    uint64_t queued_ = 0;     // records ever queued
    uint64_t processed_ = 0;  // of those, the ones written or dropped by the writer
    bool stopping_ = false;
    bool running_ = true;

    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> dropped_{0};
    std::thread thread_;
};

}  // namespace korvane
