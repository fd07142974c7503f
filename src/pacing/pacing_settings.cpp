// Reading and writing the settings of polite checking.
#include "pacing/pacing_settings.h"

#include <algorithm>

#include "shell/profile_file.h"
#include "shell/settings_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

const Text& checking_section() {
    return gbk("检测设置");
}

const Text& alert_section() {
    return gbk("提醒设置");
}

Text read_text(const Text& content, const Text& section, const char* key) {
    // A missing key reads as empty text.
    return profile_get(content, section, gbk(key)).value_or(Text{});
}

// Always reads from section 检测设置; when profile_get_count gives nothing, the fallback is used.
int read_count(const Text& content, const char* key, int least, int most, int fallback) {
    return profile_get_count(content, checking_section(), gbk(key), least, most).value_or(fallback);
}

std::optional<TimeWindow> window_of(const Text& text) {
    const TimeWindowSetting setting = parse_time_window(text);
    // Any parse state other than valid gives no window.
    if (setting.state != TimeWindowState::valid) return std::nullopt;
    return setting.window;
}

}  // namespace

PacingSettings parse_pacing_settings(const Text& content) {
    PacingSettings s;
    s.throttle_phrases = read_text(content, checking_section(), "限流标记");
    s.request_gap_ms =
        read_count(content, "请求间隔毫秒", 0, kMaxRequestGapMs, kDefaultRequestGapMs);
    s.checking_hours = read_text(content, checking_section(), "检测时段");
    // The least allowed value here is 1, so a 0 in the file gives the fallback of 1.
    s.passes_after_gone = read_count(content, "领光后检测间隔", 1, kMaxPassesAfterGone, 1);
    s.quiet_hours = read_text(content, alert_section(), "免打扰时段");
    return s;
}

Text apply_pacing_settings(const Text& content, const PacingSettings& s) {
    const auto entry = [](const char* key, const Text& value) {
        return ProfileEntry{gbk(key), profile_stored_value(value)};
    };
    // The numbers are clamped before writing: request_gap_ms 90000 is written as 60000. Section
    // 检测设置 is written first, and section 提醒设置 is then set in that result, so both land in one
    // text.
    Text out = profile_set_all(
        content, checking_section(),
        {entry("限流标记", s.throttle_phrases),
         entry("请求间隔毫秒", text_from_int(std::clamp(s.request_gap_ms, 0, kMaxRequestGapMs))),
         entry("检测时段", s.checking_hours),
         entry("领光后检测间隔",
               text_from_int(std::clamp(s.passes_after_gone, 1, kMaxPassesAfterGone)))});
    return profile_set_all(out, alert_section(), {entry("免打扰时段", s.quiet_hours)});
}

std::optional<TimeWindow> checking_window(const PacingSettings& settings) {
    return window_of(settings.checking_hours);
}

std::optional<TimeWindow> quiet_window(const PacingSettings& settings) {
    return window_of(settings.quiet_hours);
}

PacingSettingsRead read_pacing_settings(const std::filesystem::path& data_dir) {
    return read_settings_with(data_dir, parse_pacing_settings);
}

FileResult write_pacing_settings(const std::filesystem::path& data_dir,
                                 const PacingSettings& settings) {
    // Receives the file's current content and returns it with only these keys changed.
    return update_settings_file(
        data_dir, [&](const Text& content) { return apply_pacing_settings(content, settings); });
}

}  // namespace korvane
