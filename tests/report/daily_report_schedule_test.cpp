// When the daily report is due: once per report time, only while running, never made up
// for after a start or a long sleep; and which span it covers.
#include "report/daily_report_schedule.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/zone_scope.h"
#include "text/local_time.h"

namespace korvane {
namespace {

int64_t local(int day, int hour, int minute = 0) {
    return epoch_from_local({2026, 12, day, hour, minute, 0});
}

struct DueCase {
    const char* name;
    int64_t started;
    std::vector<int64_t> ticks;
    std::optional<int> report_minute;
    std::vector<int64_t> due_at;  // the ticks that make a report
};

class DailyReportDueTest : public ::testing::TestWithParam<DueCase> {
  protected:
    test::ZoneScope zone_{"CST-8"};
};

TEST_P(DailyReportDueTest, ReportsAtTheTicksExpected) {
    const DueCase& c = GetParam();
    DailyReportSchedule schedule(c.started);
    std::vector<int64_t> due;
    for (const int64_t tick : c.ticks) {
        if (schedule.due(tick, c.report_minute)) due.push_back(tick);
    }
    EXPECT_EQ(due, c.due_at);
}

// Ticks are computed after the zone is set, so the cases are built lazily.
std::vector<DueCase> due_cases() {
    test::ZoneScope zone("CST-8");
    const int at_22 = 22 * 60;
    return {
        {"OnceAtTheTime",
         local(12, 9),
         {local(12, 21, 59), local(12, 22), local(12, 22, 1)},
         at_22,
         {local(12, 22)}},
        {"EachDay",
         local(12, 9),
         {local(12, 22, 5), local(13, 10), local(13, 22, 30)},
         at_22,
         {local(12, 22, 5), local(13, 22, 30)}},
        {"NotMadeUpAfterAStart", local(12, 22, 30), {local(12, 22, 31), local(12, 23)}, at_22, {}},
        {"NotMadeUpAfterALongSleep",
         local(12, 21),
         {local(12, 21, 30), local(12, 23, 5)},
         at_22,
         {}},
        {"LateWithinTheGrace",
         local(12, 21),
         {local(12, 21, 30), local(12, 22, 50)},
         at_22,
         {local(12, 22, 50)}},
        {"NoTimeNoReport", local(12, 9), {local(12, 22), local(13, 22)}, std::nullopt, {}},
        {"ClockGoingBackDoesNotRepeat",
         local(12, 21),
         {local(12, 22, 1), local(12, 21, 58), local(12, 22, 2)},
         at_22,
         {local(12, 22, 1)}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, DailyReportDueTest, ::testing::ValuesIn(due_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DailyReportSpan, BeforeNoonTheDayBeforeWholeAfterItTheDaySoFar) {
    test::ZoneScope zone("CST-8");
    const ReportSpan morning = scheduled_report_span({2026, 12, 13, 8, 0, 0}, 8 * 60);
    EXPECT_EQ(morning.from, (DateTime{2026, 12, 12, 0, 0, 0}));
    EXPECT_EQ(morning.until, (DateTime{2026, 12, 13, 0, 0, 0}));
    EXPECT_EQ(morning.until_epoch - morning.from_epoch, 24 * 3600);
    const ReportSpan evening = scheduled_report_span({2026, 12, 13, 22, 0, 0}, 22 * 60);
    EXPECT_EQ(evening.from, (DateTime{2026, 12, 13, 0, 0, 0}));
    EXPECT_EQ(evening.until, (DateTime{2026, 12, 13, 22, 0, 0}));
    // The first of a month's morning report is of the month's last day.
    EXPECT_EQ(scheduled_report_span({2027, 1, 1, 7, 30, 0}, 7 * 60 + 30).from,
              (DateTime{2026, 12, 31, 0, 0, 0}));
    EXPECT_EQ(DailyReportSchedule::next_time(local(12, 22), 22 * 60), local(13, 22));
    EXPECT_EQ(DailyReportSchedule::next_time(local(12, 21), 22 * 60), local(12, 22));
}

}  // namespace
}  // namespace korvane
