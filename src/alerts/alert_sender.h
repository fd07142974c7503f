// The push sender: one thread of its own behind a bounded queue, so neither the monitor nor
// the window ever waits for the network. Failed deliveries are retried with back-off;
// each channel gets a limited number of messages per rolling window, and the events that
// do not fit are merged into one message.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "alerts/alert_clock.h"
#include "alerts/alert_event.h"
#include "alerts/push_answer.h"
#include "alerts/push_message.h"
#include "alerts/push_post.h"

namespace korvane {

struct AlertSenderOptions {
    size_t queue_limit = 1000;  // beyond it the oldest queued event is dropped
    int messages_per_window = 20;
    std::chrono::milliseconds rate_window{60000};
    long request_timeout_ms = kPushTimeoutMs;
    // Waits between attempts double from the first to the longest.
    std::chrono::milliseconds first_retry{5000};
    std::chrono::milliseconds longest_retry{160000};
    // No attempt starts later than this after a message's first one.
    std::chrono::milliseconds retry_for{600000};
};

// Something the status panel (or the command line's log) should show.
struct AlertNotice {
    enum class Kind {
        gave_up,  // a message failed until the retry time ran out; its events are dropped
        dropped,  // queued events were dropped: the queue was full or the target was cleared
    };
    Kind kind = Kind::gave_up;
    std::vector<AlertEvent> events;  // gave_up: the events of the message
    size_t dropped = 0;              // dropped: how many
    int attempts = 0;                // gave_up: attempts made
    DeliveryResult last;             // gave_up: how the last attempt ended
    Text text;                       // one readable line
};

struct AlertSenderStatus {
    size_t queued = 0;      // events waiting, the message in progress included
    bool retrying = false;  // the message in progress has failed at least once
    uint64_t delivered_messages = 0;
    uint64_t delivered_events = 0;
    uint64_t given_up_events = 0;
    uint64_t dropped_events = 0;
    std::optional<DeliveryResult> last_result;  // of the latest attempt
};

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
    // Queues the event and returns at once. False (and nothing queued) when the target is
    // unusable.
    bool submit(AlertEvent event);

    AlertSenderStatus status() const;
    // Waits until nothing is queued or being sent and every notice has been handed on, at
    // most `limit` (real time). True when that state was reached.
    bool drain(std::chrono::milliseconds limit);

  private:
    using TimePoint = AlertClock::TimePoint;
    struct Outgoing {
        std::vector<AlertEvent> events;
        bool merged = false;
        int attempts = 0;
        TimePoint first_attempt{};
        TimePoint next_attempt{};
    };

    void run();
    void hand_on_notices(std::unique_lock<std::mutex>& lock);
    void take_next(size_t free_slots);
    void after_attempt(const DeliveryResult& result, TimePoint started);
    void drop_queue_locked();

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
    std::optional<Outgoing> current_;
    std::deque<TimePoint> attempts_in_window_;
    size_t dropped_unreported_ = 0;
    std::vector<AlertNotice> notices_;
    AlertSenderStatus counters_;

    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace korvane
