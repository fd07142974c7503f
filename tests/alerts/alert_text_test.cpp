// The desktop summary of a pass and the merged chat message.
#include "alerts/alert_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alert_test_rows.h"
#include "text/code_page.h"

namespace korvane {
namespace {

std::vector<AlertEvent> events_of(const std::vector<AlertKind>& kinds) {
    std::vector<AlertEvent> events;
    for (size_t i = 0; i < kinds.size(); ++i) {
        AlertEvent e = alert_event_from_row(
            kinds[i], test::watch_row(std::to_string(i + 1), state_gone()), test::check_time());
        e.failed_checks = 3;
        events.push_back(e);
    }
    return events;
}

TEST(AlertText, PassSummary) {
    using K = AlertKind;
    const struct {
        std::vector<AlertKind> kinds;
        const char* summary;
    } cases[] = {
        {{}, ""},
        {{K::coupon_gone}, "优惠券失效：商品1"},
        {{K::check_failed}, "连续 3 次检测失败：商品1"},
        {std::vector<AlertKind>(7, K::coupon_gone), "本轮 7 个优惠券失效"},
        {{K::check_failed, K::coupon_back, K::coupon_gone, K::coupon_gone},
         "本轮 2 个优惠券失效，1 个优惠券恢复，1 个商品检测失败"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alert_pass_summary(events_of(c.kinds)), gbk(c.summary)) << c.summary;
}

// Every event is named, with its product ID: a merged message stands for all of them.
TEST(AlertText, MergedMessageNamesEveryEvent) {
    const auto events = events_of(std::vector<AlertKind>(12, AlertKind::coupon_back));
    Text expected = gbk("合并 12 条提醒：12 个优惠券恢复");
    for (int i = 1; i <= 12; ++i) {
        expected += "\n" + gbk("优惠券恢复：商品") + std::to_string(i) + gbk("（ID ") +
                    std::to_string(i) + gbk("）");
    }
    EXPECT_EQ(alert_merged_chat_text(events), expected);

    // A long title is cut to 40 bytes, never in the middle of a character.
    std::vector<AlertEvent> long_title = events_of({AlertKind::coupon_gone});
    long_title[0].title = "A" + gbk("超长的商品标题一二三四五六七八九十甲乙丙丁戊己庚辛");
    EXPECT_EQ(alert_merged_chat_text(long_title),
              gbk("合并 1 条提醒：1 "
                  "个优惠券失效\n优惠券失效：A超长的商品标题一二三四五六七八九十甲乙…（ID 1）"));
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A host's throttling: no product and no figures, the host and how long it lasted.
TEST(AlertText, HostAlertsNameTheHostAndTheTimes) {
    const DateTime at{2026, 12, 13, 9, 5, 0};
    const AlertEvent throttled =
        host_alert_event(AlertKind::throttled, "item.localhost:8080", 1500, 42, at);
    const AlertEvent over =
        host_alert_event(AlertKind::throttle_over, "item.localhost:8080", 95, 0, at);
    EXPECT_EQ(alert_headline(throttled), gbk("市场限流，42 秒后继续"));
    EXPECT_EQ(alert_chat_text(throttled), gbk("【市场限流，42 秒后继续】item.localhost:8080\n"
                                              "已限流 25 分钟\n时间：2026年12月13日9时5分"));
    EXPECT_EQ(alert_chat_text(over), gbk("【限流结束，继续检测】item.localhost:8080\n"
                                         "共限流 95 秒\n时间：2026年12月13日9时5分"));
    EXPECT_EQ(alert_merged_chat_text(std::vector<AlertEvent>{throttled, over}),
              gbk("合并 2 条提醒：1 次市场限流，1 次限流结束\n"
                  "市场限流，42 秒后继续：item.localhost:8080\n"
                  "限流结束，继续检测：item.localhost:8080"));
}

}  // namespace
}  // namespace korvane
