// The push sender of one channel: a thread of its own behind a bounded queue, so neither the
// monitor nor the window ever waits for the network. The channel gets a limited number of
// messages per rolling window: the first few go at once, later ones are spaced evenly over
// the window, so the events of a storm gather meanwhile. Whenever more events wait than the
// window still lets out, they are merged, as many to a message as the channel's size limit
// takes, so a storm reaches the channel whole. A message that fails is retried with back-off
// on its own: later messages go out meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "alerts/alert_clock.h"
#include "alerts/alert_event.h"
#include "alerts/push_answer.h"
#include "alerts/push_message.h"
#include "alerts/push_post.h"
#include "pacing/time_window.h"

namespace korvane {

struct AlertSenderOptions {
    size_t queue_limit = 20000;  // beyond it the oldest queued event is dropped
    int messages_per_window = 20;
    std::chrono::milliseconds rate_window{60000};
    // Messages that may go at once; beyond them, each waits rate_window / messages_per_window
    // after the one before.
    int burst = 5;
    long request_timeout_ms = kPushTimeoutMs;
    // Waits between attempts double from the first to the longest.
    std::chrono::milliseconds first_retry{5000};
    std::chrono::milliseconds longest_retry{160000};
    // No attempt starts later than this after a message's first one.
    std::chrono::milliseconds retry_for{600000};
    // The largest request body of a merged message; 0: the channel's (push_size_limit).
    size_t size_limit = 0;
};

// Something the status panel (or the command line's log) should show.
struct AlertNotice {
    enum class Kind {
        gave_up,  // a message failed until the retry time ran out; its events are dropped
        dropped,  // queued events were dropped: the queue was full or the channel was cleared
    };
    Kind kind = Kind::gave_up;
    std::vector<AlertEvent> events;  // gave_up: the events of the message
    size_t dropped = 0;              // dropped: how many
    int attempts = 0;                // gave_up: attempts made
    DeliveryResult last;             // gave_up: how the last attempt ended
    Text text;                       // one readable line that names the cause
};

struct AlertSenderStatus {
    size_t queued = 0;    // events not yet delivered nor given up: waiting, on their way or
                          // waiting for another attempt
    size_t retrying = 0;  // of those, the events of messages that have failed at least once
    size_t held = 0;      // of those, new events that quiet hours hold back for now
    uint64_t delivered_messages = 0;
    uint64_t delivered_events = 0;
    uint64_t given_up_events = 0;
    uint64_t dropped_events = 0;
    std::optional<DeliveryResult> last_result;   // of the latest attempt
    std::optional<DeliveryResult> last_failure;  // of the latest attempt that failed

    // Every event handed in so far was delivered.
    bool all_delivered() const {
        return queued == 0 && given_up_events == 0 && dropped_events == 0;
    }
};

// What is still not delivered and why, e.g. "3 条提醒未能送达：2 条发送失败待重试（HTTP 状态
// 500），1 条仍在排队（每分钟最多 20 条）"; empty when everything was delivered.
Text describe_undelivered(const AlertSenderStatus& status, int messages_per_window = 20);

class AlertSender {
  public:
    // Called on the sender's thread: hand the notice on, and do not destroy the sender there.
    using NoticeCallback = std::function<void(const AlertNotice&)>;

    explicit AlertSender(PushTarget target, NoticeCallback on_notice = {},
                         AlertSenderOptions options = {}, AlertClock& clock = system_alert_clock());
    // Prompt also while a request hangs; whatever is still queued is dropped unreported.
    ~AlertSender();
    AlertSender(const AlertSender&) = delete;
    AlertSender& operator=(const AlertSender&) = delete;

    // Applies from the next attempt on. An unusable target drops what is queued.
    void set_target(PushTarget target);
    // Quiet hours (local time): events queued while they last are held, and go out together,
    // merged as far as the channel takes, once they end. Retries of earlier messages go on.
    void set_quiet_hours(std::optional<TimeWindow> window);
    // Queues the event and returns at once. False (and nothing queued) when the target is
    // unusable.
    bool submit(AlertEvent event);

    AlertSenderStatus status() const;
    const AlertSenderOptions& options() const { return options_; }
    // Whether a drain waits for the events that quiet hours hold (status().held counts them).
    enum class QuietHeld { wait, leave };
    // Waits until every event is delivered or given up and every notice has been handed on,
    // at most `limit` (real time). True when that state was reached, or with `leave`, when
    // nothing but events held by quiet hours is left: a program about to exit would otherwise
    // wait for hours.
    bool drain(std::chrono::milliseconds limit, QuietHeld held = QuietHeld::wait);

  private:
    using TimePoint = AlertClock::TimePoint;
    struct Outgoing {
        std::vector<AlertEvent> events;
        bool merged = false;
        int attempts = 0;
        TimePoint first_attempt{};
        TimePoint next_attempt{};
    };
    enum class DropCause { queue_full, channel_cleared };

    void run();
    void hand_on_notices(std::unique_lock<std::mutex>& lock);
    // The next new message from the queue, merged when more wait than `free_slots`.
    Outgoing take_next(size_t free_slots);
    // The message's attempt ended: delivered, waiting for its next attempt, or given up.
    void after_attempt(Outgoing out, const DeliveryResult& result, TimePoint started);
    void drop_all_locked(DropCause cause);
    bool idle_locked() const;
    // Nothing but events held by quiet hours is left to do.
    bool only_held_locked() const;
    bool quiet_now_locked() const;

    // While quiet hours hold queued events: how long until they may go (nothing: they may).
    std::optional<std::chrono::milliseconds> quiet_left_locked();

    const AlertSenderOptions options_;
    AlertClock& clock_;
    const NoticeCallback on_notice_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::atomic<bool> stop_{false};
    bool busy_ = false;
    PushTarget target_;
    std::deque<AlertEvent> queue_;
    std::optional<TimeWindow> quiet_;
    bool held_ = false;  // events were held through quiet hours: the next message takes all
    std::optional<Outgoing> in_flight_;
    std::list<Outgoing> retrying_;  // failed messages, each waiting for its next attempt
    std::deque<TimePoint> attempts_in_window_;
    size_t dropped_full_ = 0;     // not yet told
    size_t dropped_cleared_ = 0;  // not yet told
    std::vector<AlertNotice> notices_;
    AlertSenderStatus counters_;

    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace korvane
