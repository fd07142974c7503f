// Sends one push request and judges the answer; the test message of the settings dialog. Both
// block until the exchange ends: call them on a worker thread.
#pragma once

#include <atomic>

#include "alerts/alert_clock.h"
#include "alerts/push_answer.h"
#include "alerts/push_message.h"

namespace korvane {

// Deadline of a whole push exchange, connecting included.
constexpr long kPushTimeoutMs = 15000;

// POSTs the request's JSON body to its address (see web/post_json.h). `stop` (may be null)
// ends a request in progress within a few tens of milliseconds.
DeliveryResult post_push_request(PushChannel channel, const PushRequest& request, long timeout_ms,
                                 const std::atomic<bool>* stop);

// Sends a built request the target's way: a mail over SMTP (mail_post.h, with at least
// kMailTimeoutMs), anything else as post_push_request. `epoch_ms` dates a mail.
DeliveryResult deliver_push_request(const PushTarget& target, const PushRequest& request,
                                    long timeout_ms, const std::atomic<bool>* stop,
                                    int64_t epoch_ms);

// Sends the test message to the target and tells how it went (describe_delivery).
DeliveryResult send_test_message(const PushTarget& target, const std::atomic<bool>* stop = nullptr,
                                 AlertClock& clock = system_alert_clock(),
                                 long timeout_ms = kPushTimeoutMs);

}  // namespace korvane
