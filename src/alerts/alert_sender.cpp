// The push sender's thread: queue, rate window, merging, retries and notices.
#include "alerts/alert_sender.h"

#include <algorithm>
#include <span>
#include <utility>

#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {
namespace {

// A merged message never holds more events than this, however large the size limit.
constexpr size_t kMostMerged = 2000;

Text count_text(size_t count) {
    return std::to_string(count);
}

// queue_full picks the text for the oldest events dropped by submit. Otherwise the drops came from
// an unusable channel.
Text dropped_text(size_t count, bool queue_full) {
    return text_concat(
        {queue_full ? gbk("推送队列已满，丢弃了最早的 ") : gbk("推送已关闭，丢弃了 "),
         count_text(count), gbk(" 条待发提醒")});
}

Text gave_up_text(size_t events, int attempts, const DeliveryResult& last) {
    return text_concat({gbk("推送失败，已放弃 "), count_text(events), gbk(" 条提醒（尝试 "),
                        std::to_string(attempts), gbk(" 次）："), describe_delivery(last)});
}

}  // namespace

Text describe_undelivered(const AlertSenderStatus& s, int messages_per_window) {
    // queued already includes the retrying and held events, so they are not added again. Example:
    // queued 3, 2 retrying, held 0 and no drops give "3 条…：2 条…；1 条仍在排队…".
    const uint64_t lost = s.queued + s.given_up_events + s.dropped_events;
    if (lost == 0) return {};
    Text out = count_text(lost) + gbk(" 条提醒未能送达：");
    std::vector<Text> parts;
    if (s.retrying > 0) {
        Text part = count_text(s.retrying) + gbk(" 条发送失败，仍待重试");
        if (s.last_failure) part += gbk("（") + describe_delivery(*s.last_failure) + gbk("）");
        parts.push_back(std::move(part));
    }
    if (s.held > 0) parts.push_back(count_text(s.held) + gbk(" 条在免打扰时段内，暂不发送"));
    // queued is queue, in-flight and retrying events, held is only the queue, and retrying is only
    // failed messages, so this difference never goes negative. Equal means no part.
    if (s.queued > s.retrying + s.held) {
        parts.push_back(text_concat({count_text(s.queued - s.retrying - s.held),
                                     gbk(" 条仍在排队（每分钟最多发 "),
                                     std::to_string(messages_per_window), gbk(" 条）")}));
    }
    if (s.given_up_events > 0) {
        Text part = count_text(s.given_up_events) + gbk(" 条多次重试后放弃");
        if (s.last_failure) part += gbk("（") + describe_delivery(*s.last_failure) + gbk("）");
        parts.push_back(std::move(part));
    }
    if (s.dropped_events > 0) {
        parts.push_back(count_text(s.dropped_events) + gbk(" 条因队列已满或推送关闭而丢弃"));
    }
    // Parts are joined with the full-width semicolon, with none before the first.
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? Text{} : gbk("；")) + parts[i];
    return out;
}

// thread_ is declared last and members are built in declaration order, so run() starts only once
// the queue, mutex and target exist.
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
        // Set under the mutex, so run() cannot test stop_ and then sleep through the notify below.
        stop_ = true;
    }
    // Both waits are woken: the thread's and any drain's, which then returns false.
    wake_.notify_all();
    idle_.notify_all();
    // The running request was handed &stop_, which is now set. After it returns, the thread breaks
    // out before touching in_flight_.
    thread_.join();
}

void AlertSender::set_target(PushTarget target) {
    {
        std::lock_guard lock(mutex_);
        target_ = std::move(target);
        // The dropped count becomes a dropped notice on the thread's next pass, which the notify
        // below wakes.
        if (!target_.usable()) drop_all_locked(DropCause::channel_cleared);
    }
    wake_.notify_all();
}

bool AlertSender::submit(AlertEvent event) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock, so no event is queued behind a channel that set_target has just
        // cleared.
        if (!target_.usable()) return false;
        // A queue_limit of 0 acts as 1. When the queue is full the oldest event goes, counted both
        // for the next notice and for the status.
        if (queue_.size() >= std::max<size_t>(options_.queue_limit, 1)) {
            queue_.pop_front();
            ++dropped_full_;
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
    status.queued = queue_.size();
    // A message in flight counts as queued, and as retrying only when this is a repeat attempt.
    if (in_flight_) {
        status.queued += in_flight_->events.size();
        if (in_flight_->attempts > 0) status.retrying += in_flight_->events.size();
    }
    for (const Outgoing& out : retrying_) {
        status.queued += out.events.size();
        status.retrying += out.events.size();
    }
    // Only new events in queue_ are held. Retries go on through quiet hours.
    if (quiet_now_locked()) status.held = queue_.size();
    return status;
}

bool AlertSender::quiet_now_locked() const {
    // Local time from the wall clock, in whole seconds.
    return quiet_ && quiet_->contains(local_from_epoch(clock_.epoch_ms() / 1000));
}

bool AlertSender::only_held_locked() const {
    // busy_ is left out because run() stays busy while it holds events. Without this, a drain with
    // leave could not return during quiet hours.
    return !queue_.empty() && !in_flight_ && retrying_.empty() && dropped_full_ == 0 &&
           dropped_cleared_ == 0 && notices_.empty() && quiet_now_locked();
}

bool AlertSender::idle_locked() const {
    // Pending drop counts and notices count as work until they have been handed on.
    return !busy_ && queue_.empty() && !in_flight_ && retrying_.empty() && dropped_full_ == 0 &&
           dropped_cleared_ == 0 && notices_.empty();
}

bool AlertSender::drain(std::chrono::milliseconds limit, QuietHeld held) {
    std::unique_lock lock(mutex_);
    // wait_for runs on real time, not clock_, and gives the predicate's last value. A stop makes
    // the result false.
    return idle_.wait_for(lock, limit, [&] {
        return stop_ || idle_locked() || (held == QuietHeld::leave && only_held_locked());
    }) && !stop_;
}

void AlertSender::drop_all_locked(DropCause cause) {
    // The in-flight message is counted and reset too. run() then finds in_flight_ empty after its
    // request and records nothing for it.
    size_t count = queue_.size() + (in_flight_ ? in_flight_->events.size() : 0);
    for (const Outgoing& out : retrying_)
        count += out.events.size();
    queue_.clear();
    in_flight_.reset();
    retrying_.clear();
    (cause == DropCause::queue_full ? dropped_full_ : dropped_cleared_) += count;
    counters_.dropped_events += count;
}

void AlertSender::hand_on_notices(std::unique_lock<std::mutex>& lock) {
    // Queue-full drops are reported before channel drops. Each count is cleared once it has become
    // a notice.
    for (const bool full : {true, false}) {
        size_t& dropped = full ? dropped_full_ : dropped_cleared_;
        if (dropped == 0) continue;
        AlertNotice notice;
        notice.kind = AlertNotice::Kind::dropped;
        notice.dropped = dropped;
        notice.text = dropped_text(dropped, full);
        notices_.push_back(std::move(notice));
        dropped = 0;
    }
    if (notices_.empty()) return;
    // The notices are moved out under the lock. Without a callback they are discarded.
    std::vector<AlertNotice> notices = std::move(notices_);
    notices_.clear();
    if (!on_notice_) return;
    busy_ = true;  // drain waits for the callbacks too
    // The lock is released during the callbacks, so a callback may call status or submit without
    // deadlock.
    lock.unlock();
    for (const auto& notice : notices)
        on_notice_(notice);
    lock.lock();
}

AlertSender::Outgoing AlertSender::take_next(size_t free_slots) {
    Outgoing next;
    // The daily report goes on its own: it is a message of its own kind.
    if (queue_.size() <= free_slots || queue_.front().report) {
        next.events.push_back(std::move(queue_.front()));
        queue_.pop_front();
        return next;
    }
    // More wait than the window lets out singly: as many as the channel takes in one message.
    // The body grows with every event, so the largest count that fits is found by halving.
    const size_t limit =
        options_.size_limit > 0 ? options_.size_limit : push_size_limit(target_.channel);
    const auto report = std::find_if(queue_.begin(), queue_.end(),
                                     [](const AlertEvent& e) { return e.report != nullptr; });
    // Merging stops at the first report, which goes alone later. Since the front is not a report,
    // at least one event is mergeable.
    const auto mergeable = static_cast<size_t>(report - queue_.begin());
    std::vector<AlertEvent> head(queue_.begin(), queue_.begin() + std::min(mergeable, kMostMerged));
    const auto fits = [&](size_t count) {
        const std::span<const AlertEvent> some(head.data(), count);
        // Each probe builds the full request, so the size checked is the exact body the channel
        // would get.
        return build_merged_request(target_, some, clock_.epoch_ms()).body.size() <= limit;
    };
    size_t low = 1;  // always takes one, even one too large to fit
    size_t high = head.size();
    while (low < high) {
        // mid rounds up, so low moves whenever mid fits. For 10 events of which 6 fit: 6 fits, 8
        // fails, 7 fails, so 6 are taken.
        const size_t mid = low + (high - low + 1) / 2;
        if (fits(mid)) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    head.resize(low);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(low));
    // A single event goes through build_event_request even on this path, since merged is set only
    // above one.
    next.merged = low > 1;
    next.events = std::move(head);
    return next;
}

void AlertSender::after_attempt(Outgoing out, const DeliveryResult& result, TimePoint started) {
    counters_.last_result = result;
    // first_attempt is set on the first attempt only, so retry_for counts from it.
    if (out.attempts++ == 0) out.first_attempt = started;
    if (result.delivered()) {
        ++counters_.delivered_messages;
        counters_.delivered_events += out.events.size();
        return;
    }
    counters_.last_failure = result;
    // The wait doubles per failed attempt up to longest_retry. With the defaults it is 5 s, 10 s,
    // 20 s, 40 s, 80 s, then 160 s each time.
    auto wait = options_.first_retry;
    for (int i = 1; i < out.attempts && wait < options_.longest_retry; ++i)
        wait *= 2;
    wait = std::min(wait, options_.longest_retry);
    const TimePoint next = clock_.now() + wait;
    // The message is given up once the next attempt would start more than retry_for after the
    // first. With the defaults and instant failures, attempts start at 0, 5, 15, 35, 75, 155, 315
    // and 475 s, and the next at 635 s is past 600 s.
    if (next - out.first_attempt <= options_.retry_for) {
        out.next_attempt = next;
        retrying_.push_back(std::move(out));
        return;
    }
    // The notice carries the events, so what was lost can be shown.
    AlertNotice notice;
    notice.kind = AlertNotice::Kind::gave_up;
    notice.attempts = out.attempts;
    notice.last = result;
    notice.text = gave_up_text(out.events.size(), out.attempts, result);
    counters_.given_up_events += out.events.size();
    notice.events = std::move(out.events);
    notices_.push_back(std::move(notice));
}

void AlertSender::set_quiet_hours(std::optional<TimeWindow> window) {
    std::lock_guard lock(mutex_);
    quiet_ = window;
    // Wakes the thread so a quiet-hour wait is worked out again at once.
    wake_.notify_all();
}

std::optional<std::chrono::milliseconds> AlertSender::quiet_left_locked() {
    if (!quiet_) return std::nullopt;
    const int64_t now_s = clock_.epoch_ms() / 1000;
    const DateTime local = local_from_epoch(now_s);
    if (!quiet_->contains(local)) return std::nullopt;
    const std::optional<DateTime> closing = quiet_->next_closing(local);
    // Whole-day quiet hours: look again in a minute (the settings may change).
    const int64_t left_s = closing ? epoch_from_local(*closing) - now_s : 60;
    // Clamped to 1–60 s, so the thread re-checks quiet hours at least every minute and never waits
    // zero. Example: closing in 300 s waits 60 s, then looks again.
    return std::chrono::seconds(std::clamp<int64_t>(left_s, 1, 60));
}

void AlertSender::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Notices go out first on every pass, also after a stop, before the loop breaks.
        hand_on_notices(lock);
        if (stop_) break;
        if (!target_.usable()) drop_all_locked(DropCause::channel_cleared);
        if (queue_.empty() && retrying_.empty()) {
            // Drops found on this pass, such as those from the line above, are reported before
            // going idle.
            if (dropped_full_ + dropped_cleared_ > 0) continue;
            busy_ = false;
            idle_.notify_all();
            wake_.wait(lock);
            continue;
        }
        busy_ = true;
        const TimePoint now = clock_.now();
        const std::optional<std::chrono::milliseconds> quiet = quiet_left_locked();
        // held_ stays set until the first new message after quiet hours, which then merges
        // everything held.
        if (quiet && !queue_.empty()) held_ = true;
        // Every attempt, retries too, takes a place in the rolling window.
        while (!attempts_in_window_.empty() &&
               attempts_in_window_.front() + options_.rate_window <= now) {
            attempts_in_window_.pop_front();
        }
        // Example with the defaults (20 per 60 s, burst 5): five attempts go at once, and each
        // later one waits 3 s after the one before. At 20 in the window, the thread waits until
        // the oldest leaves it.
        const size_t limit = static_cast<size_t>(std::max(options_.messages_per_window, 1));
        if (attempts_in_window_.size() >= limit) {
            clock_.wait_until(wake_, lock, attempts_in_window_.front() + options_.rate_window);
            continue;
        }
        if (attempts_in_window_.size() >= static_cast<size_t>(std::max(options_.burst, 1))) {
            const TimePoint spaced =
                attempts_in_window_.back() + options_.rate_window / static_cast<int64_t>(limit);
            if (now < spaced) {
                clock_.wait_until(wake_, lock, spaced);
                continue;
            }
        }
        // A retry that is due goes first; one that is not holds nothing up.
        auto due = std::min_element(
            retrying_.begin(), retrying_.end(),
            [](const Outgoing& a, const Outgoing& b) { return a.next_attempt < b.next_attempt; });
        if (due != retrying_.end() && due->next_attempt <= now) {
            in_flight_ = std::move(*due);
            retrying_.erase(due);
        } else if (!queue_.empty() && !quiet) {
            // After quiet hours everything held goes as one summary, as far as it fits.
            in_flight_ = take_next(held_ ? 1 : limit - attempts_in_window_.size());
            held_ = false;
        } else {
            // A drain need not wait for what quiet hours hold.
            if (quiet) idle_.notify_all();
            // Without quiet hours this branch means the queue is empty, so a retry exists and due
            // points at it.
            TimePoint until = quiet ? now + *quiet : due->next_attempt;
            if (due != retrying_.end()) until = std::min(until, due->next_attempt);
            clock_.wait_until(wake_, lock, until);
            continue;
        }
        // The attempt takes its window place before the request, so a slow request still counts
        // from its start.
        attempts_in_window_.push_back(now);

        // Target and request are fixed under the lock, so a set_target during the request does not
        // change this attempt.
        const PushTarget target = target_;
        const int64_t epoch_ms = clock_.epoch_ms();
        const PushRequest request =
            in_flight_->merged ? build_merged_request(target, in_flight_->events, epoch_ms)
                               : build_event_request(target, in_flight_->events.front(), epoch_ms);
        // The network call runs without the lock, so submit, status and set_target go on
        // meanwhile.
        lock.unlock();
        const DeliveryResult result =
            deliver_push_request(target, request, options_.request_timeout_ms, &stop_, epoch_ms);
        lock.lock();
        // On stop, the message in flight is left undelivered and unreported.
        if (stop_) break;
        // The target may have been cleared meanwhile, taking the message with it.
        if (!in_flight_) continue;
        Outgoing out = std::move(*in_flight_);
        in_flight_.reset();
        // started is the time this pass began, which is also its place in the window.
        after_attempt(std::move(out), result, now);
    }
    // A final idle signal so a waiting drain wakes. It returns false because stop_ is set.
    busy_ = false;
    idle_.notify_all();
}

}  // namespace korvane
