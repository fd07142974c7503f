// The status panel's figures as texts: rows per state, where the monitor's pass has got, and
// the one-line summary the panel and the tray tip share.
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"
#include "watchlist/watch_table.h"

namespace korvane {

struct StateCounts {
    int total = 0;
    int valid = 0;
    int gone = 0;
    int failed = 0;
    int unchecked = 0;  // 未检测, and anything an old file may hold
    void add(std::string_view state_cell);
    friend bool operator==(const StateCounts&, const StateCounts&) = default;
};

StateCounts count_states(const WatchTable& table);

// Where the current pass of the monitor has got.
struct PassProgress {
    int pass = 0;  // from 1 within one start of monitoring
    int checked = 0;
    int rows = 0;
    bool done = false;
    int throttle_wait_s = 0;                      // a throttling host waited out: the seconds left
    std::optional<DateTime> outside_hours_until;  // outside the checking hours: until when
};

// "共 21 行 正常 12 领光 3 失败 1 未检测 5"
Text counts_text(const StateCounts& counts);
// "第 3 轮 检测中 37/128", or "第 3 轮 已完成" once the pass is done; while a throttling host
// is waited out "… 受限，42 秒后继续", and outside the checking hours "… 不在检测时段，08:00 继续".
Text progress_text(const PassProgress& progress);
// "受限，42 秒后继续"
Text throttle_wait_text(int seconds);
// "不在检测时段，08:00 继续"
Text outside_hours_text(const DateTime& until);
// The counts, then the progress while monitoring.
Text summary_line(const StateCounts& counts, const std::optional<PassProgress>& progress);
// "14:05:09", or "12月11日 14:05:09" for another day than `today`.
Text clock_text(const DateTime& when, const DateTime& today);

}  // namespace korvane
