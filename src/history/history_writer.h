// The history's writer: a thread of its own behind a bounded queue, so that recording a check
// costs the caller a copy and never a wait on the disk. Each wake-up writes what has queued
// up in one transaction. Records older than the retention period are pruned when the file is
// opened and then once a day.
//
// A history that cannot be written (cannot be opened, not a database, damaged, read-only,
// disk full) is told once per streak of failures through on_error, and once through
// on_recovered when a later try succeeds. Records that failed wait for the next batch, which
// tries again (the file is opened afresh); beyond the queue's capacity the oldest are dropped
// and counted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alerts/alert_row_state.h"
#include "history/history_record.h"
#include "history/history_store.h"
#include "monitor/row_check_result.h"
#include "text/text.h"

namespace korvane {

struct HistoryWriterOptions {
    int retention_days = 180;
    // On the writer's thread, with a message for the status panel (GBK): the first failure
    // of a streak, and the first success after one.
    std::function<void(const Text& message)> on_error;
    std::function<void(const Text& message)> on_recovered;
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
    // Writes everything queued (one last try), then stops.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Queues the check, and what the alerts now know of its row, and returns: safe from any
    // thread.
    void record(const RowCheckResult& check, std::optional<AlertRowState> alert = {});
    // Queues the removal of these rows' alert states.
    void forget_alert_rows(const std::vector<RowKey>& rows);
    // A pass of the monitor has ended: it is recorded (now, by the options' clock) for the
    // daily report, and once its records are written the write-ahead log is moved into the
    // file and emptied.
    void end_pass();
    // The alert states the file held when the writer first opened it: waits for that opening.
    // Empty when the file could not be opened or read. Call it once.
    std::vector<AlertRowRecord> take_alert_states();
    // Returns once every record queued before the call has had its try (written, waiting
    // after a failure, or dropped).
    void flush();
    // Writes everything queued and stops the thread; what still cannot be written is dropped,
    // as are later records. Call it from the owner's thread; the destructor does it too.
    void close();

    // True while records wait after a failure, or once any were dropped.
    bool failed() const;
    // Records waiting after a failure for the next try.
    uint64_t waiting() const { return waiting_.load(std::memory_order_relaxed); }
    // Why the latest failure happened (SQLite's message, UTF-8); empty when none did.
    std::string last_error() const;
    uint64_t written() const { return written_.load(std::memory_order_relaxed); }
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    void run();
    // Opens the file when it is not open; false when it cannot be.
    bool ensure_open(HistoryStore& store, int64_t& last_prune);

    const std::filesystem::path file_;
    const HistoryWriterOptions options_;

    std::mutex mutex_;
    std::condition_variable wake_;  // the writer: records queued or stopping
    std::condition_variable done_;  // flush: a batch finished or the thread ended
    std::vector<HistoryChange> queue_;
    uint64_t queued_ = 0;     // changes ever queued
    uint64_t processed_ = 0;  // of those, the ones the writer has tried
    bool stopping_ = false;
    bool running_ = true;

    std::promise<std::vector<AlertRowRecord>> alert_states_;
    std::future<std::vector<AlertRowRecord>> alert_states_future_;
    std::atomic<bool> failing_{false};
    std::atomic<uint64_t> waiting_{0};
    mutable std::mutex error_mutex_;
    std::string last_error_;  // guarded by error_mutex_
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> dropped_{0};
    std::thread thread_;
};

}  // namespace korvane
