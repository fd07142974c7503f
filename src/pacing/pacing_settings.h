// The settings of polite checking in 配置.ini: section 检测设置 (throttle phrases, the gap
// between requests, checking hours, how often a row whose coupon ran out is checked) and the
// quiet hours of section 提醒设置.
#pragma once

#include <filesystem>
#include <optional>

#include "files/file_result.h"
#include "pacing/time_window.h"
#include "shell/settings_file.h"
#include "text/text.h"

namespace korvane {

constexpr int kDefaultRequestGapMs = 1000;
constexpr int kMaxRequestGapMs = 60000;
constexpr int kMaxPassesAfterGone = 1000;

struct PacingSettings {
    Text throttle_phrases;                      // 限流标记, as written (parse_throttle_phrases)
    int request_gap_ms = kDefaultRequestGapMs;  // 请求间隔毫秒, 0 to kMaxRequestGapMs
    Text checking_hours;                        // 检测时段, as written; empty: always
    // 领光后检测间隔: a row whose coupon has run out is checked once every this many passes,
    // 1 to kMaxPassesAfterGone.
    int passes_after_gone = 1;
    Text quiet_hours;  // 免打扰时段 (section 提醒设置), as written; empty: none

    bool operator==(const PacingSettings&) const = default;
};

// Missing values take their defaults, and so do numbers that are not whole numbers in range.
// Window texts are kept as written, valid or not, so the file's line survives until the user
// changes it.
PacingSettings parse_pacing_settings(const Text& content);

// `content` with every key set to `settings`; every other line kept as it is. Line breaks in a
// text are dropped, and a text the reader would trim or unquote is written in quotes.
Text apply_pacing_settings(const Text& content, const PacingSettings& settings);

// The windows in force: nothing when the text is empty or not a window, so a line the program
// cannot read means checking at all hours and no quiet hours (nothing stops, nothing waits).
std::optional<TimeWindow> checking_window(const PacingSettings& settings);
std::optional<TimeWindow> quiet_window(const PacingSettings& settings);

using PacingSettingsRead = SettingsRead<PacingSettings>;

PacingSettingsRead read_pacing_settings(const std::filesystem::path& data_dir);
// Both sections in one atomic write, every other line kept byte for byte.
FileResult write_pacing_settings(const std::filesystem::path& data_dir,
                                 const PacingSettings& settings);

}  // namespace korvane
