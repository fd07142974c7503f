// Reading and writing the alert settings section.
#include "alerts/alert_settings.h"

#include <algorithm>
#include <optional>

#include "pacing/time_window.h"
#include "shell/profile_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// The section name, converted by gbk; every key below is converted the same way.
const Text& section() {
    return gbk("提醒设置");
}

// Only the exact values "1" and "0" count. A missing key or any other text keeps `fallback`.
bool read_flag(const Text& content, const char* key, bool fallback) {
    const auto value = profile_get(content, section(), gbk(key));
    if (value == "1") return true;
    if (value == "0") return false;
    return fallback;
}

Text read_text(const Text& content, const char* key) {
    return profile_get(content, section(), gbk(key)).value_or(Text{});
}

std::optional<int> read_count(const Text& content, const char* key, int least, int most) {
    return profile_get_count(content, section(), gbk(key), least, most);
}

Text flag(bool on) {
    return on ? "1" : "0";
}

}  // namespace

AlertSettings parse_alert_settings(const Text& content) {
    // Starts from the struct's defaults, and each field is read against its own default, so a key
    // that gives nothing usable keeps that default.
    AlertSettings s;
    s.desktop = read_flag(content, "桌面提醒", s.desktop);
    s.sound = read_flag(content, "声音提醒", s.sound);
    s.on_coupon_gone = read_flag(content, "失效提醒", s.on_coupon_gone);
    s.on_coupon_back = read_flag(content, "恢复提醒", s.on_coupon_back);
    s.on_check_failed = read_flag(content, "失败提醒", s.on_check_failed);
    s.failure_threshold =
        read_count(content, "失败次数", 1, kMaxFailureThreshold).value_or(s.failure_threshold);
    s.low_coupon_percent = read_count(content, "余券提醒", 0, 100).value_or(s.low_coupon_percent);
    s.sales_surge_units =
        read_count(content, "销量激增", 0, kMaxSalesSurge).value_or(s.sales_surge_units);
    // Unlike the counts, the report minute has no fallback: parse_clock_minute's result, set or
    // empty, is taken as it is.
    s.report_minute = parse_clock_minute(read_text(content, "日报时间"));
    s.channels = parse_push_channels(content);
    return s;
}

Text apply_alert_settings(const Text& content, const AlertSettings& s) {
    const auto set = [&](Text& out, const char* key, const Text& value) {
        out = profile_set(out, section(), gbk(key), profile_stored_value(value));
    };
    // Counts are clamped to the ranges the reader uses, so an out-of-range field reads back as
    // written. For example, failure_threshold 0 is stored as 1. When there is no report minute,
    // the key is written with an empty value.
    Text out = content;
    set(out, "桌面提醒", flag(s.desktop));
    set(out, "声音提醒", flag(s.sound));
    set(out, "失效提醒", flag(s.on_coupon_gone));
    set(out, "恢复提醒", flag(s.on_coupon_back));
    set(out, "失败提醒", flag(s.on_check_failed));
    set(out, "失败次数", text_from_int(std::clamp(s.failure_threshold, 1, kMaxFailureThreshold)));
    set(out, "余券提醒", text_from_int(std::clamp(s.low_coupon_percent, 0, 100)));
    set(out, "销量激增", text_from_int(std::clamp(s.sales_surge_units, 0, kMaxSalesSurge)));
    set(out, "日报时间", s.report_minute ? clock_minute_text(*s.report_minute) : Text{});
    // The channel keys are set last, on top of the section keys written above.
    return apply_push_channels(out, s.channels);
}

bool alert_kind_enabled(const AlertSettings& settings, AlertKind kind) {
    switch (kind) {
        case AlertKind::coupon_gone:
            return settings.on_coupon_gone;
        case AlertKind::coupon_back:
            return settings.on_coupon_back;
        case AlertKind::check_failed:
        // A throttling host is what else keeps checks from being made: the same switch.
        case AlertKind::throttled:
        case AlertKind::throttle_over:
            return settings.on_check_failed;
        // The figure alerts have no flag of their own: a percent or unit count of 0 switches them
        // off.
        case AlertKind::coupon_low:
            return settings.low_coupon_percent > 0;
        case AlertKind::sales_surge:
            return settings.sales_surge_units > 0;
        // Made when asked for, by the schedule or the command line.
        case AlertKind::daily_report:
            return true;
    }
    // Reached only for a value outside the listed kinds, which is then treated as off.
    return false;
}

}  // namespace korvane
