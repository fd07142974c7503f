// The push sender's thread: queue, rate window, retries and notices.
#include "alerts/alert_sender.h"

#include <algorithm>
#include <utility>

#include "text/code_page.h"
#include "web/curl_transfer.h"

namespace korvane {
namespace {

Text dropped_text(size_t count) {
    return text_concat(
        {gbk("推送队列已满或推送已关闭，丢弃了 "), std::to_string(count), gbk(" 条提醒")});
}

Text gave_up_text(size_t events, int attempts, const DeliveryResult& last) {
    return text_concat({gbk("推送失败，已放弃 "), std::to_string(events), gbk(" 条提醒（尝试 "),
                        std::to_string(attempts), gbk(" 次）："), describe_delivery(last)});
}

}  // namespace

AlertSender::AlertSender(PushTarget target, NoticeCallback on_notice, AlertSenderOptions options,
                         AlertClock& clock)
    : options_(std::move(options)),
      clock_(clock),
      on_notice_(std::move(on_notice)),
      target_(std::move(target)),
      thread_([this] { run(); }) {}

AlertSender::~AlertSender() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    idle_.notify_all();
    thread_.join();
}

void AlertSender::set_target(PushTarget target) {
    {
        std::lock_guard lock(mutex_);
        target_ = std::move(target);
        if (!target_.usable()) drop_queue_locked();
    }
    wake_.notify_all();
}

bool AlertSender::submit(AlertEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (!target_.usable()) return false;
        if (queue_.size() >= std::max<size_t>(options_.queue_limit, 1)) {
            queue_.pop_front();
            ++dropped_unreported_;
            ++counters_.dropped_events;
        }
        queue_.push_back(std::move(event));
    }
    wake_.notify_all();
    return true;
}

AlertSenderStatus AlertSender::status() const {
    std::lock_guard lock(mutex_);
    AlertSenderStatus status = counters_;
    status.queued = queue_.size() + (current_ ? current_->events.size() : 0);
    status.retrying = current_ && current_->attempts > 0;
    return status;
}

bool AlertSender::drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [&] {
        return stop_ || (!busy_ && queue_.empty() && !current_ && dropped_unreported_ == 0 &&
                         notices_.empty());
    }) && !stop_;
}

void AlertSender::drop_queue_locked() {
    const size_t count = queue_.size() + (current_ ? current_->events.size() : 0);
    queue_.clear();
    current_.reset();
    dropped_unreported_ += count;
    counters_.dropped_events += count;
}

void AlertSender::hand_on_notices(std::unique_lock<std::mutex>& lock) {
    if (dropped_unreported_ > 0) {
        AlertNotice notice;
        notice.kind = AlertNotice::Kind::dropped;
        notice.dropped = dropped_unreported_;
        notice.text = dropped_text(dropped_unreported_);
        notices_.push_back(std::move(notice));
        dropped_unreported_ = 0;
    }
    if (notices_.empty()) return;
    std::vector<AlertNotice> notices = std::move(notices_);
    notices_.clear();
    if (!on_notice_) return;
    busy_ = true;  // drain waits for the callbacks too
    lock.unlock();
    for (const auto& notice : notices)
        on_notice_(notice);
    lock.lock();
}

// With one slot left and more than one event waiting, everything waiting goes as one
// message, so the window never holds more than its limit.
void AlertSender::take_next(size_t free_slots) {
    Outgoing next;
    if (free_slots == 1 && queue_.size() > 1) {
        next.events.assign(std::make_move_iterator(queue_.begin()),
                           std::make_move_iterator(queue_.end()));
        next.merged = true;
        queue_.clear();
    } else {
        next.events.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    current_ = std::move(next);
}

void AlertSender::after_attempt(const DeliveryResult& result, TimePoint started) {
    Outgoing& out = *current_;
    counters_.last_result = result;
    if (out.attempts++ == 0) out.first_attempt = started;
    if (result.delivered()) {
        ++counters_.delivered_messages;
        counters_.delivered_events += out.events.size();
        current_.reset();
        return;
    }
    auto wait = options_.first_retry;
    for (int i = 1; i < out.attempts && wait < options_.longest_retry; ++i)
        wait *= 2;
    wait = std::min(wait, options_.longest_retry);
    const TimePoint next = clock_.now() + wait;
    if (next - out.first_attempt <= options_.retry_for) {
        out.next_attempt = next;
        return;
    }
    AlertNotice notice;
    notice.kind = AlertNotice::Kind::gave_up;
    notice.attempts = out.attempts;
    notice.last = result;
    notice.text = gave_up_text(out.events.size(), out.attempts, result);
    counters_.given_up_events += out.events.size();
    notice.events = std::move(out.events);
    notices_.push_back(std::move(notice));
    current_.reset();
}

void AlertSender::run() {
    CurlTransfer transfer;
    std::unique_lock lock(mutex_);
    for (;;) {
        hand_on_notices(lock);
        if (stop_) break;
        if (!target_.usable()) drop_queue_locked();
        if (!current_ && queue_.empty()) {
            if (dropped_unreported_ > 0) continue;
            busy_ = false;
            idle_.notify_all();
            wake_.wait(lock);
            continue;
        }
        busy_ = true;
        const TimePoint now = clock_.now();
        if (current_ && current_->next_attempt > now) {
            clock_.wait_until(wake_, lock, current_->next_attempt);
            continue;
        }
        // Every attempt, retries too, takes a place in the rolling window.
        while (!attempts_in_window_.empty() &&
               attempts_in_window_.front() + options_.rate_window <= now) {
            attempts_in_window_.pop_front();
        }
        const size_t limit = static_cast<size_t>(std::max(options_.messages_per_window, 1));
        if (attempts_in_window_.size() >= limit) {
            clock_.wait_until(wake_, lock, attempts_in_window_.front() + options_.rate_window);
            continue;
        }
        if (!current_) take_next(limit - attempts_in_window_.size());
        attempts_in_window_.push_back(now);

        const PushTarget target = target_;
        const int64_t epoch_ms = clock_.epoch_ms();
        // Built under the lock: set_target may drop the message while the request runs.
        const Outgoing& out = *current_;
        const PushRequest request = out.merged
                                        ? build_merged_request(target, out.events, epoch_ms)
                                        : build_event_request(target, out.events.front(), epoch_ms);
        lock.unlock();
        const DeliveryResult result = post_push_request(transfer, target.channel, request,
                                                        options_.request_timeout_ms, &stop_);
        lock.lock();
        if (stop_) break;
        // The target may have been cleared meanwhile, taking the message with it.
        if (current_) after_attempt(result, now);
    }
    busy_ = false;
    idle_.notify_all();
}

}  // namespace korvane
