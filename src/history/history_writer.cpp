// The history writer's queue and thread.
#include "history/history_writer.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "files/path_text.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {
namespace {

// Seconds in a day: the gap between prunes, and the unit retention_days is multiplied by. 180 days
// put the cutoff 15,552,000 seconds back.
constexpr int64_t kDay = 24 * 60 * 60;
// An idle writer still wakes now and then, so that pruning happens on a quiet day too.
constexpr auto kIdleWake = std::chrono::hours(1);

// Builds the status-panel notice in GBK from fixed GBK text, the file's path, and SQLite's UTF-8
// reason converted to GBK.
Text failure_message(const std::filesystem::path& file, const std::string& why) {
    return gbk("检测历史无法写入（") + text_from_path(file) + gbk("：") + gbk_from_utf8(why) +
           gbk("），之后的检测会再试，监视照常进行。");
}

Text recovered_message(const std::filesystem::path& file) {
    return gbk("检测历史恢复写入：") + text_from_path(file);
}

using Changes = std::vector<HistoryChange>;

// Only checks are counted, so forgets and ends of passes never show in written or dropped.
uint64_t checks_in(Changes::const_iterator from, Changes::const_iterator to) {
    return static_cast<uint64_t>(std::count_if(
        from, to, [](const auto& c) { return c.kind == HistoryChange::Kind::check; }));
}

bool ends_a_pass(const Changes& changes) {
    return std::any_of(changes.begin(), changes.end(),
                       [](const auto& c) { return c.kind == HistoryChange::Kind::end_of_pass; });
}

uint64_t checks_in(const Changes& changes) {
    return checks_in(changes.begin(), changes.end());
}

}  // namespace

// The future is taken before the thread starts, so take_alert_states can wait on it while run()
// fills the promise.
HistoryWriter::HistoryWriter(std::filesystem::path file, HistoryWriterOptions options)
    : file_(std::move(file)),
      options_(std::move(options)),
      alert_states_future_(alert_states_.get_future()) {
    // The thread starts in the body, after every member it uses has been built.
    thread_ = std::thread([this] { run(); });
}

HistoryWriter::~HistoryWriter() {
    close();
}

void HistoryWriter::record(const RowCheckResult& check, std::optional<AlertRowState> alert) {
    const auto& cells = check.entry.cells;
    HistoryRecord record;
    // The check is copied into a record here, on the caller's thread; the writer thread gets only
    // the moved record.
    record.checked_at = epoch_from_local(check.checked_at);
    record.product_id = cells[kColProductId];
    record.coupon_link = cells[kColCouponLink];
    record.title = cells[kColTitle];
    record.sales_now = cells[kColSalesNow];
    record.sold = cells[kColSold];
    record.claimed_now = cells[kColClaimedNow];
    record.rate = cells[kColRate];
    record.state = cells[kColState];
    record.item_failed = check.item_failed;
    record.coupon_failed = check.coupon_failed();
    bool was_empty = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A full queue or a closing writer drops the record at once and only counts it; the caller
        // never waits.
        if (stopping_ || queue_.size() >= options_.queue_capacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        was_empty = queue_.empty();
        queue_.push_back(HistoryChange::check(std::move(record), alert));
        ++queued_;
    }
    // The writer only sleeps on an empty queue.
    if (was_empty) wake_.notify_one();
}

void HistoryWriter::forget_alert_rows(const std::vector<RowKey>& rows) {
    if (rows.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Forgets and ends of passes skip the capacity check; they are refused only once stopping.
        if (stopping_) return;
        for (const RowKey& row : rows)
            queue_.push_back(HistoryChange::forget_row(row));
        queued_ += rows.size();
    }
    wake_.notify_one();
}

void HistoryWriter::end_pass() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        queue_.push_back(HistoryChange::pass_ended(options_.now ? options_.now() : epoch_now()));
        ++queued_;
    }
    wake_.notify_one();
}

std::vector<AlertRowRecord> HistoryWriter::take_alert_states() {
    // A future yields its value once. After that valid() is false, and later calls return an empty
    // list instead of calling get again.
    if (!alert_states_future_.valid()) return {};
    return alert_states_future_.get();
}

void HistoryWriter::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The target is the count of changes queued so far. processed_ reaches it once the writer has
    // tried a batch containing them, and an ended thread releases the wait as well.
    const uint64_t target = queued_;
    done_.wait(lock, [&] { return processed_ >= target || !running_; });
}

void HistoryWriter::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting stopping_ under the lock makes every later record, forget and end_pass return
        // without queuing.
        stopping_ = true;
    }
    wake_.notify_one();
    // Joining makes close wait for the last batch. After the first close the thread is not
    // joinable, so the destructor's call only sets the flag again.
    if (thread_.joinable()) thread_.join();
}

bool HistoryWriter::failed() const {
    return failing_.load(std::memory_order_acquire) || dropped_.load(std::memory_order_relaxed) > 0;
}

std::string HistoryWriter::last_error() const {
    std::lock_guard lock(error_mutex_);
    return last_error_;
}

bool HistoryWriter::ensure_open(HistoryStore& store, int64_t& last_prune) {
    if (store.is_open()) return true;
    if (!store.open(file_, options_.busy_timeout_ms)) return false;
    last_prune = 0;  // pruned at once
    return true;
}

void HistoryWriter::run() {
    // Picks the clock once, so every use below calls the same function.
    const auto now = options_.now ? options_.now : std::function<int64_t()>(epoch_now);
    HistoryStore store;
    bool states_given = false;
    // The promise can be set only once. This guard lets every path, including the final call after
    // the loop, offer states without a second set_value.
    const auto give_states = [&](std::vector<AlertRowRecord> states) {
        if (states_given) return;
        states_given = true;
        alert_states_.set_value(std::move(states));
    };
    // One notice per streak of failures, one when it ends.
    const auto failed = [&](const std::string& why) {
        store.close();  // opened afresh at the next try
        {
            std::lock_guard lock(error_mutex_);
            last_error_ = why;
        }
        // exchange returns the old flag, so only the first failure of a streak reaches on_error;
        // later ones only update last_error_.
        if (failing_.exchange(true, std::memory_order_acq_rel)) return;
        if (options_.on_error) options_.on_error(failure_message(file_, why));
    };
    const auto succeeded = [&] {
        if (!failing_.exchange(false, std::memory_order_acq_rel)) return;
        if (options_.on_recovered) options_.on_recovered(recovered_message(file_));
    };
    int64_t last_prune = 0;
    // Opens when needed and prunes when due; false (and told) when either fails.
    const auto ready = [&] {
        // A failed open also hands take_alert_states an empty list, so a caller waiting on it is
        // released.
        if (!ensure_open(store, last_prune)) {
            give_states({});
            failed(store.error());
            return false;
        }
        if (!states_given) {
            std::vector<AlertRowRecord> states;
            // Read once, on the first successful open. A failed read leaves the list empty, and
            // that empty list is given anyway.
            store.read_alert_states(states);
            give_states(std::move(states));
        }
        // last_prune is set before pruning. After a failed prune the store is closed, and
        // reopening resets last_prune to 0, so the prune runs again at the next open.
        if (now() - last_prune >= kDay) {
            last_prune = now();
            if (store.prune_before(last_prune - options_.retention_days * kDay) < 0) {
                failed(store.error());
                return false;
            }
        }
        return true;
    };
    if (ready()) succeeded();

    std::vector<HistoryChange> batch;
    std::vector<HistoryChange> waiting;  // changes that failed, tried again with the next batch
    for (;;) {
        uint64_t taken = 0;
        bool stop = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Wakes on queued changes, on stopping, or after kIdleWake with nothing queued, which
            // lets a quiet writer still prune.
            wake_.wait_for(lock, kIdleWake, [&] { return !queue_.empty() || stopping_; });
            // batch is empty here, so the swap leaves queue_ empty and takes everything queued
            // under one lock.
            batch.swap(queue_);
            // taken matches what was swapped out; it becomes processed_ once the batch has had its
            // try.
            taken = queued_;
            // record() queues nothing once stopping, so this batch is the last.
            stop = stopping_;
        }
        if (!batch.empty() || !waiting.empty()) {
            // New changes go behind the ones that failed before, keeping their order.
            waiting.insert(waiting.end(), std::make_move_iterator(batch.begin()),
                           std::make_move_iterator(batch.end()));
            batch.clear();
            // Past capacity the oldest are dropped. With capacity 10000 and 10250 waiting, the
            // first 250 go, and only the checks among them are counted.
            if (waiting.size() > options_.queue_capacity) {
                const auto excess =
                    static_cast<std::ptrdiff_t>(waiting.size() - options_.queue_capacity);
                dropped_.fetch_add(checks_in(waiting.begin(), waiting.begin() + excess),
                                   std::memory_order_relaxed);
                waiting.erase(waiting.begin(), waiting.begin() + excess);
            }
            if (ready()) {
                // A failed apply rolls everything back, so waiting keeps the whole list, and the
                // next batch retries it on a store that failed() has closed.
                if (store.apply(waiting)) {
                    written_.fetch_add(checks_in(waiting), std::memory_order_relaxed);
                    // After a pass the log is emptied, so it never holds more than one.
                    const bool checkpoint = ends_a_pass(waiting);
                    waiting.clear();
                    succeeded();
                    // A checkpoint a reader holds up is tried again after the next pass.
                    if (checkpoint) store.checkpoint();
                } else {
                    failed(store.error());
                }
            }
        } else if (!failing_.load(std::memory_order_relaxed)) {
            // An idle wake-up prunes when due. While failing, it leaves reopening to the next
            // batch instead of retrying every hour.
            ready();
        }
        // On the last round, what still failed is dropped and counted.
        if (stop && !waiting.empty()) {
            dropped_.fetch_add(checks_in(waiting), std::memory_order_relaxed);
            waiting.clear();
        }
        // Published for waiting(): the checks still held after this try.
        waiting_.store(checks_in(waiting), std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set even when the batch failed, because flush waits for a try, not a success.
            processed_ = taken;
        }
        done_.notify_all();
        if (stop) break;
    }
    // Gives an empty list if no open ever succeeded; otherwise it does nothing.
    give_states({});
    store.close();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With running_ false, any flush still waiting returns.
        running_ = false;
    }
    done_.notify_all();
}

}  // namespace korvane
