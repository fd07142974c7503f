// The history writer's queue and thread.
#include "history/history_writer.h"

#include <chrono>
#include <string>

#include "files/path_text.h"
#include "history/history_store.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {
namespace {

constexpr int64_t kDay = 24 * 60 * 60;
// An idle writer still wakes now and then, so that pruning happens on a quiet day too.
constexpr auto kIdleWake = std::chrono::hours(1);

int64_t system_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Text failure_message(const std::filesystem::path& file, const std::string& why) {
    return gbk("检测历史无法写入（") + text_from_path(file) + gbk("：") + gbk_from_utf8(why) +
           gbk("），本次运行不再记录历史，监视照常进行。");
}

}  // namespace

HistoryWriter::HistoryWriter(std::filesystem::path file, HistoryWriterOptions options)
    : file_(std::move(file)), options_(std::move(options)) {
    thread_ = std::thread([this] { run(); });
}

HistoryWriter::~HistoryWriter() {
    close();
}

void HistoryWriter::record(const RowCheckResult& check) {
    if (failed()) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const auto& cells = check.entry.cells;
    Pending pending{
        check.checked_at,
        HistoryRecord{0, cells[kColProductId], cells[kColCouponLink], cells[kColTitle],
                      cells[kColSalesNow], cells[kColSold], cells[kColClaimedNow], cells[kColRate],
                      cells[kColState], check.item_failed, check.coupon_failed}};
    bool was_empty = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || queue_.size() >= options_.queue_capacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        was_empty = queue_.empty();
        queue_.push_back(std::move(pending));
        ++queued_;
    }
    // The writer only sleeps on an empty queue.
    if (was_empty) wake_.notify_one();
}

void HistoryWriter::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t target = queued_;
    done_.wait(lock, [&] { return processed_ >= target || !running_; });
}

void HistoryWriter::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void HistoryWriter::run() {
    const auto now = options_.now ? options_.now : std::function<int64_t()>(system_now);
    HistoryStore store;
    bool broken = false;
    auto report = [&](const std::string& why) {
        broken = true;
        failed_.store(true, std::memory_order_release);
        if (options_.on_error) options_.on_error(failure_message(file_, why));
    };
    int64_t last_prune = 0;
    auto prune = [&] {
        last_prune = now();
        if (store.prune_before(last_prune - options_.retention_days * kDay) < 0) {
            report(store.error());
        }
    };

    if (store.open(file_, options_.busy_timeout_ms)) {
        prune();
    } else {
        report(store.error());
    }

    std::vector<Pending> batch;
    std::vector<HistoryRecord> records;
    for (;;) {
        uint64_t taken = 0;
        bool stop = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, kIdleWake, [&] { return !queue_.empty() || stopping_; });
            batch.swap(queue_);
            taken = queued_;
            // record() queues nothing once stopping, so this batch is the last.
            stop = stopping_;
        }
        if (!batch.empty()) {
            if (!broken) {
                records.clear();
                for (Pending& p : batch) {
                    p.record.checked_at = epoch_from_local(p.when);
                    records.push_back(std::move(p.record));
                }
                if (store.append(records)) {
                    written_.fetch_add(records.size(), std::memory_order_relaxed);
                } else {
                    report(store.error());
                }
            }
            if (broken) dropped_.fetch_add(batch.size(), std::memory_order_relaxed);
            batch.clear();
        }
        if (!broken && now() - last_prune >= kDay) prune();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            processed_ = taken;
        }
        done_.notify_all();
        if (stop) break;
    }
    store.close();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    done_.notify_all();
}

}  // namespace korvane
