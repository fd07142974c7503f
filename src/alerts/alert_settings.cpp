// Reading and writing the alert settings section.
#include "alerts/alert_settings.h"

#include <algorithm>
#include <optional>

#include "shell/profile_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

const Text& section() {
    return gbk("提醒设置");
}

bool read_flag(const Text& content, const char* key, bool fallback) {
    const auto value = profile_get(content, section(), gbk(key));
    if (value == "1") return true;
    if (value == "0") return false;
    return fallback;
}

Text read_text(const Text& content, const char* key) {
    return profile_get(content, section(), gbk(key)).value_or(Text{});
}

// A whole number from `least` to `most`, written with digits only.
std::optional<int> read_count(const Text& content, const char* key, int least, int most) {
    const Text count = text_trim(read_text(content, key));
    const bool digits =
        !count.empty() && count.size() <= 8 &&
        std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::nullopt;
    const int n = text_to_int(count);
    if (n < least || n > most) return std::nullopt;
    return n;
}

Text flag(bool on) {
    return on ? "1" : "0";
}

std::string trimmed_utf8(const Text& text) {
    std::string out = utf8_from_gbk(text);
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!out.empty() && space(out.back()))
        out.pop_back();
    size_t front = 0;
    while (front < out.size() && space(out[front]))
        ++front;
    return out.substr(front);
}

}  // namespace

AlertSettings parse_alert_settings(const Text& content) {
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
    s.push_channel = push_channel_from_name(text_trim(read_text(content, "推送方式")))
                         .value_or(PushChannel::none);
    s.push_url = read_text(content, "推送地址");
    s.push_secret = read_text(content, "推送密钥");
    return s;
}

Text apply_alert_settings(const Text& content, const AlertSettings& s) {
    const auto set = [&](Text& out, const char* key, const Text& value) {
        out = profile_set(out, section(), gbk(key), profile_stored_value(value));
    };
    Text out = content;
    set(out, "桌面提醒", flag(s.desktop));
    set(out, "声音提醒", flag(s.sound));
    set(out, "失效提醒", flag(s.on_coupon_gone));
    set(out, "恢复提醒", flag(s.on_coupon_back));
    set(out, "失败提醒", flag(s.on_check_failed));
    set(out, "失败次数", text_from_int(std::clamp(s.failure_threshold, 1, kMaxFailureThreshold)));
    set(out, "余券提醒", text_from_int(std::clamp(s.low_coupon_percent, 0, 100)));
    set(out, "销量激增", text_from_int(std::clamp(s.sales_surge_units, 0, kMaxSalesSurge)));
    set(out, "推送方式", push_channel_name(s.push_channel));
    set(out, "推送地址", s.push_url);
    set(out, "推送密钥", s.push_secret);
    return out;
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
        case AlertKind::coupon_low:
            return settings.low_coupon_percent > 0;
        case AlertKind::sales_surge:
            return settings.sales_surge_units > 0;
    }
    return false;
}

PushTarget push_target(const AlertSettings& settings) {
    PushTarget target;
    target.channel = settings.push_channel;
    target.url = trimmed_utf8(settings.push_url);
    target.secret = trimmed_utf8(settings.push_secret);
    return target;
}

}  // namespace korvane
