#include "watchlist/status_summary.h"

#include <gtest/gtest.h>

#include "text/code_page.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"
#include "watchlist/status_events.h"

namespace korvane {
namespace {

TEST(StatusSummary, CountsFollowTheStateColumn) {
    MemoryWatchTable table;
    for (const Text& state : {state_valid(), state_gone(), state_valid(), state_failed(),
                              state_unchecked(), Text("?"), state_valid()}) {
        table.set_cell(table.insert_row(), kColState, state);
    }
    const StateCounts counts = count_states(table);
    EXPECT_EQ(counts, (StateCounts{7, 3, 1, 1, 2}));
    EXPECT_EQ(counts_text(counts), gbk("共 7 行  正常 3  领光 1  失败 1  未检测 2"));
    EXPECT_EQ(count_states(MemoryWatchTable{}), StateCounts{});
}

TEST(StatusSummary, ProgressAndTheOneLineSummary) {
    const StateCounts counts{128, 100, 20, 3, 5};
    EXPECT_EQ(progress_text({3, 37, 128, false, 0, {}}), gbk("第 3 轮 检测中 37/128"));
    EXPECT_EQ(progress_text({3, 128, 128, true, 0, {}}), gbk("第 3 轮 已完成"));
    EXPECT_EQ(progress_text({3, 37, 128, false, 42, {}}),
              gbk("第 3 轮 检测中 37/128  受限，42 秒后继续"));
    EXPECT_EQ(progress_text({3, 0, 128, false, 0, DateTime{2026, 12, 14, 8, 5, 0}}),
              gbk("第 3 轮 检测中 0/128  不在检测时段，08:05 继续"));
    EXPECT_EQ(summary_line(counts, std::nullopt), counts_text(counts));
    EXPECT_EQ(summary_line(counts, PassProgress{1, 0, 128, false, 0, {}}),
              counts_text(counts) + gbk("  第 1 轮 检测中 0/128"));
}

TEST(StatusSummary, ClockShowsTheDateOnlyForAnotherDay) {
    const DateTime today{2026, 12, 11, 23, 0, 0};
    EXPECT_EQ(clock_text({2026, 12, 11, 9, 5, 7}, today), "09:05:07");
    EXPECT_EQ(clock_text({2026, 12, 12, 0, 10, 0}, today), gbk("12月12日 00:10:00"));
}

TEST(StatusEvents, AChangeOfStateMakesAnEventOnlyWhenItIsNews) {
    const Text back = gbk("恢复 状态正常");
    const struct {
        const Text& before;
        const Text& after;
        std::optional<Text> event;
    } cases[] = {
        {state_unchecked(), state_valid(), std::nullopt},
        {state_valid(), state_valid(), std::nullopt},
        {state_valid(), state_gone(), state_gone()},
        {state_unchecked(), state_gone(), state_gone()},
        {state_gone(), state_gone(), std::nullopt},
        {state_gone(), state_valid(), back},
        {state_failed(), state_valid(), back},
        {state_valid(), state_failed(), state_failed()},
        {state_failed(), state_failed(), std::nullopt},
        {state_gone(), state_failed(), state_failed()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(state_change_event(c.before, c.after), c.event)
            << utf8_from_gbk(c.before) << " -> " << utf8_from_gbk(c.after);
    }
}

TEST(StatusEvents, NewestFirstAndOnlyTheLastFew) {
    RecentEvents events(3);
    for (int i = 1; i <= 5; ++i)
        events.add({DateTime{2026, 1, 1, 0, 0, i}, "t" + std::to_string(i), "e", {"id", "l"}});
    ASSERT_EQ(events.events().size(), 3u);
    EXPECT_EQ(events.events()[0].title, "t5");
    EXPECT_EQ(events.events()[2].title, "t3");
}

}  // namespace
}  // namespace korvane
