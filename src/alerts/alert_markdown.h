// Alerts for channels that render more than plain text: markdown for the robots and push
// services that take it, and the small HTML that Telegram takes. The lines are those of
// alert_text.h; the title links to the product page and the coupon link is a link. UTF-8.
#pragma once

#include <span>
#include <string>

#include "alerts/alert_event.h"

namespace korvane {

// "优惠券失效：纯棉短袖T恤" for a row's event, the headline alone for others, "合并 N 条提醒"
// for several: a notification's title, an e-mail's subject.
std::string alert_title(const AlertEvent& event);
std::string alert_merged_title(std::span<const AlertEvent> events);

// The event as markdown; the daily report as daily_report_markdown.
std::string alert_markdown(const AlertEvent& event);
std::string alert_merged_markdown(std::span<const AlertEvent> events);

// Telegram's HTML: <b>, <a href> and text with &, < and > escaped.
std::string alert_html(const AlertEvent& event);
std::string alert_merged_html(std::span<const AlertEvent> events);
std::string html_escaped(std::string_view utf8);

}  // namespace korvane
