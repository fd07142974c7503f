// The alert settings and their text form: section 提醒设置 of the settings file 配置.ini.
// Pure text functions; writing the file is the settings writer's business.
#pragma once

#include <optional>

#include "alerts/alert_event.h"
#include "alerts/alert_tracker.h"
#include "alerts/push_channels.h"
#include "text/text.h"

namespace korvane {

struct AlertSettings {
    bool desktop = true;                                // 桌面提醒
    bool sound = false;                                 // 声音提醒
    bool on_coupon_gone = true;                         // 失效提醒
    bool on_coupon_back = true;                         // 恢复提醒
    bool on_check_failed = true;                        // 失败提醒
    int failure_threshold = kDefaultFailureThreshold;   // 失败次数, 1 to kMaxFailureThreshold
    int low_coupon_percent = kDefaultLowCouponPercent;  // 余券提醒, 0 (off) to 100
    int sales_surge_units = 0;                          // 销量激增, 0 (off) to kMaxSalesSurge
    std::optional<int> report_minute;                   // 日报时间 "HH:MM"; empty: no report
    PushChannels channels;                              // 推送方式 and the rest, per channel

    bool operator==(const AlertSettings&) const = default;
};

constexpr int kMaxFailureThreshold = 1000;
constexpr int kMaxSalesSurge = 99999999;

// Missing or unreadable values take their defaults: a flag is "1" or "0", a count a whole
// number in range, a channel kind one of 无 通用 企业微信 钉钉 飞书 (push_channels.h).
AlertSettings parse_alert_settings(const Text& content);

// `content` with the section's keys set to `settings`; every other line kept as it is.
// Line breaks in a value are dropped, and a value the reader would trim or unquote is
// written in quotes, so that parse_alert_settings gives the settings back.
Text apply_alert_settings(const Text& content, const AlertSettings& settings);

bool alert_kind_enabled(const AlertSettings& settings, AlertKind kind);

}  // namespace korvane
