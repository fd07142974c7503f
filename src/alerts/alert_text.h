// Readable Chinese texts of alerts: one event as a chat message, several merged into one,
// the desktop notification of a pass, and the test message. All are system text (GBK).
#pragma once

#include <span>
#include <vector>

#include "alerts/alert_event.h"
#include "text/text.h"

namespace korvane {

// What happened, e.g. "优惠券失效", "连续 3 次检测失败" or "优惠券将领完，剩 12 张".
Text alert_headline(const AlertEvent& event);

// coupon_low: 券总数量 minus 现已领取, never below 0.
int coupons_left(const AlertEvent& event);
// sales_surge: 现在销量 minus the reading before.
int sales_rise(const AlertEvent& event);

// A few lines: headline and title, product ID, sales and claimed figures, state, check time
// and the coupon link.
Text alert_chat_text(const AlertEvent& event);

// Events that wait beyond what the rate limit lets out singly, as one message: the count of
// each kind, then every event on a line of its own with its product ID.
Text alert_merged_chat_text(std::span<const AlertEvent> events);

// The desktop notification for the events of one pass: a single event names its product,
// several are counted ("本轮 7 个优惠券失效，1 个优惠券恢复"). Empty for no events.
Text alert_pass_summary(const std::vector<AlertEvent>& events);

Text alert_test_text();

}  // namespace korvane
