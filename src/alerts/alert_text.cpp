// Chat and notification texts of alerts.
#include "alerts/alert_text.h"

#include <algorithm>
#include <array>

#include "text/code_page.h"

namespace korvane {
namespace {

// "7 个优惠券失效，2 个优惠券恢复": the kinds present, in a fixed order.
Text kind_counts(std::span<const AlertEvent> events) {
    // There is one counter per kind, indexed by the kind's numeric value. The names are read by
    // the same index, so their order must follow the kinds' values.
    std::array<int, 8> counts{};
    for (const auto& e : events)
        ++counts[static_cast<size_t>(e.kind)];
    const std::array<const Text*, 8> names = {
        &gbk("个优惠券失效"), &gbk("个优惠券恢复"),   &gbk("个商品检测失败"), &gbk("次市场限流"),
        &gbk("次限流结束"),   &gbk("个优惠券将领完"), &gbk("个商品销量激增"), &gbk("份每日报告")};
    Text out;
    for (size_t i = 0; i < counts.size(); ++i) {
        // Kinds with no events are left out, and "，" goes only between parts. For example, 7 gone
        // and 2 back give "7 个优惠券失效，2 个优惠券恢复".
        if (counts[i] == 0) continue;
        if (!out.empty()) out += gbk("，");
        out += text_from_int(counts[i]) + " " + *names[i];
    }
    return out;
}

Text one_line(const AlertEvent& event) {
    // Events without a row (a host or a report) have no product title to append.
    if (!row_alert(event.kind)) return alert_headline(event);
    return alert_headline(event) + gbk("：") + event.title;
}

// At most kMergedTitleBytes of the title, never half a double-byte character, "…" when cut.
constexpr size_t kMergedTitleBytes = 40;
Text cut_title(const Text& title) {
    if (title.size() <= kMergedTitleBytes) return title;
    size_t at = 0;
    while (at < title.size()) {
        // A byte from 0x81 up starts a double-byte character, so the cut moves by whole
        // characters. A 1-byte start followed by double-byte characters stops at 39 bytes, since
        // the next character would end at 41.
        const size_t step = static_cast<unsigned char>(title[at]) >= 0x81 ? 2 : 1;
        if (at + step > kMergedTitleBytes) break;
        at += step;
    }
    return title.substr(0, at) + gbk("…");
}

// "现在 150" for a figure this check read, "上次读数 150" for one it could not.
Text reading(bool read, const Text& value) {
    return (read ? gbk("现在 ") : gbk("上次读数 ")) + value;
}

}  // namespace

Text alert_headline(const AlertEvent& event) {
    switch (event.kind) {
        case AlertKind::coupon_gone:
            return gbk("优惠券失效");
        case AlertKind::coupon_back:
            return gbk("优惠券恢复");
        case AlertKind::check_failed:
            // failed_checks is the streak length the tracker counted, e.g. "连续 3 次检测失败".
            return text_concat(
                {gbk("连续 "), text_from_int(event.failed_checks), gbk(" 次检测失败")});
        case AlertKind::throttled:
            return text_concat({gbk("市场限流，"), text_from_int(event.wait_s), gbk(" 秒后继续")});
        case AlertKind::throttle_over:
            return gbk("限流结束，继续检测");
        case AlertKind::coupon_low:
            return text_concat(
                {gbk("优惠券将领完，剩 "), text_from_int(coupons_left(event)), gbk(" 张")});
        case AlertKind::sales_surge:
            return text_concat({gbk("销量激增 +"), text_from_int(sales_rise(event))});
        case AlertKind::daily_report:
            return event.title;
    }
    return {};
}

int coupons_left(const AlertEvent& event) {
    // Both cells are trimmed text. A total of 50 with 62 claimed gives 0, not -12.
    const int total = text_to_int(text_trim(event.coupon_total));
    const int claimed = text_to_int(text_trim(event.claimed_now));
    return std::max(total - claimed, 0);
}

int sales_rise(const AlertEvent& event) {
    // The rise is not clamped: 120 before and 100 now gives -20.
    return text_to_int(text_trim(event.sales_now)) - text_to_int(text_trim(event.sales_before));
}

namespace {

// "12 分钟" or "40 秒".
Text duration_text(int seconds) {
    // From 120 seconds up, the time is shown in whole minutes, truncated: 150 gives "2 分钟", while
    // 119 gives "119 秒".
    if (seconds >= 120) return text_from_int(seconds / 60) + gbk(" 分钟");
    return text_from_int(seconds) + gbk(" 秒");
}

Text host_chat_text(const AlertEvent& e) {
    Text out = gbk("【") + alert_headline(e) + gbk("】") + e.host + "\n";
    // throttled shows how long the throttling has lasted so far (已限流), throttle_over its whole
    // length (共限流).
    out += (e.kind == AlertKind::throttled ? gbk("已限流 ") : gbk("共限流 ")) +
           duration_text(e.lasted_s) + "\n";
    out += gbk("时间：") + text_from_datetime(e.checked_at);
    return out;
}

}  // namespace

Text alert_chat_text(const AlertEvent& e) {
    // Host events and report events each have their own form; only the other events are laid out
    // as a product row.
    if (host_alert(e.kind)) return host_chat_text(e);
    if (e.report) return daily_report_text(*e.report);
    Text out = gbk("【") + alert_headline(e) + gbk("】") + e.title + "\n";
    out += gbk("商品ID：") + e.product_id + "\n";
    out += text_concat({gbk("月销：加入时 "), e.sales_at_add, gbk("，"),
                        reading(e.sales_read, e.sales_now), gbk("，已售 "), e.sold, "\n"});
    // "（按上次读数）" is added when either figure is the last reading rather than one this check made.
    out += text_concat({gbk("领券：加入时 "), e.claimed_at_add, gbk("，"),
                        reading(e.claimed_read, e.claimed_now), gbk("，转化率 "), e.rate,
                        e.sales_read && e.claimed_read ? Text{} : gbk("（按上次读数）"), "\n"});
    out += gbk("状态：") + e.state + "\n";
    out += gbk("检测时间：") + text_from_datetime(e.checked_at) + "\n";
    out += gbk("优惠券：") + e.coupon_link;
    return out;
}

Text alert_merged_chat_text(std::span<const AlertEvent> events) {
    // The first line gives the total and the counts per kind; each event then follows on a line of
    // its own.
    Text out = text_concat({gbk("合并 "), text_from_int(static_cast<int32_t>(events.size())),
                            gbk(" 条提醒："), kind_counts(events)});
    // Titles cut short, so that a storm fits the robot's few messages a minute.
    for (const AlertEvent& e : events) {
        out += "\n" + alert_headline(e) + gbk("：") + cut_title(e.title);
        // Only row events carry a product ID.
        if (row_alert(e.kind)) out += gbk("（ID ") + e.product_id + gbk("）");
    }
    return out;
}

Text alert_pass_summary(const std::vector<AlertEvent>& events) {
    if (events.empty()) return {};
    // A single event is named in full, with its product title when it has a row; two or more
    // events are only counted.
    if (events.size() == 1) return one_line(events.front());
    return gbk("本轮 ") + kind_counts(events);
}

Text alert_test_text() {
    return gbk("【测试消息】提醒推送已接通，这个渠道所选的提醒将发到这里。");
}

}  // namespace korvane
