// Texts of the status panel.
#include "watchlist/status_summary.h"

#include "text/code_page.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

// Pads only texts shorter than two characters: 5 becomes "05", and 12 stays "12".
Text two_digits(int value) {
    Text t = text_from_int(value);
    return t.size() < 2 ? "0" + t : t;
}

}  // namespace

// Total rises on every call, so it always equals the sum of the four counts. Other texts are
// counted as unchecked.
void StateCounts::add(std::string_view state_cell) {
    ++total;
    switch (row_state(state_cell)) {
        case RowState::valid:
            ++valid;
            break;
        case RowState::gone:
            ++gone;
            break;
        case RowState::failed:
            ++failed;
            break;
        case RowState::unchecked:
        case RowState::other:
            ++unchecked;
            break;
    }
}

// One visit counts the rows as a single consistent state, even while other threads change the
// table.
StateCounts count_states(const WatchTable& table) {
    StateCounts counts;
    table.visit_rows([&](const WatchTable::CellViews& cells) { counts.add(cells[kColState]); });
    return counts;
}

Text counts_text(const StateCounts& c) {
    return text_concat({gbk("共 "), text_from_int(c.total), gbk(" 行  正常 "),
                        text_from_int(c.valid), gbk("  领光 "), text_from_int(c.gone),
                        gbk("  失败 "), text_from_int(c.failed), gbk("  未检测 "),
                        text_from_int(c.unchecked)});
}

Text progress_text(const PassProgress& p) {
    Text out = text_concat({gbk("第 "), text_from_int(p.pass), gbk(" 轮 ")});
    // A finished pass shows neither the throttle wait nor the checking hours.
    if (p.done) return out + gbk("已完成");
    out = text_concat({out, gbk("检测中 "), text_from_int(p.checked), "/", text_from_int(p.rows)});
    // Both notes can show at once, each after two spaces. A wait of 0 seconds is left out.
    if (p.throttle_wait_s > 0) out += "  " + throttle_wait_text(p.throttle_wait_s);
    if (p.outside_hours_until) out += "  " + outside_hours_text(*p.outside_hours_until);
    return out;
}

Text throttle_wait_text(int seconds) {
    return text_concat({gbk("受限，"), text_from_int(seconds), gbk(" 秒后继续")});
}

Text outside_hours_text(const DateTime& until) {
    return text_concat({gbk("不在检测时段，"), two_digits(until.hour), ":",
                        two_digits(until.minute), gbk(" 继续")});
}

Text summary_line(const StateCounts& counts, const std::optional<PassProgress>& progress) {
    Text line = counts_text(counts);
    if (progress) line += "  " + progress_text(*progress);
    return line;
}

// Only an exact year, month and day match counts as today. Any other day shows month and day but
// no year. For example, 14:05:09 on month 3, day 7 of another day gives "3月7日 14:05:09".
Text clock_text(const DateTime& when, const DateTime& today) {
    Text time = text_concat(
        {two_digits(when.hour), ":", two_digits(when.minute), ":", two_digits(when.second)});
    if (when.year == today.year && when.month == today.month && when.day == today.day) {
        return time;
    }
    return text_concat(
        {text_from_int(when.month), gbk("月"), text_from_int(when.day), gbk("日 "), time});
}

}  // namespace korvane
