// The daily report's thread on an injected clock: one report when the time comes, none for
// a time that passed before the start, and a report time set while it runs takes effect.
#include "session/daily_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "history/check_samples.h"
#include "history/history_writer.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Fixture that runs a DailyReporter against a clock and a report minute the test changes by hand
// while the reporter's thread runs; reports arrive on that thread, so they are gathered under
// mutex_.
class DailyReporterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two checks of the same product at 10:00 and 18:00 with sales 200 and 260 give the day's
        // report one top seller with 260 − 200 = 60 sold.
        HistoryWriter writer(history_);
        writer.record(test::row_check({"7", "L", local(10), 200, 5, "状态正常", "保温杯"}));
        writer.record(test::row_check({"7", "L", local(18), 260, 5, "状态正常", "保温杯"}));
    }
    // Epoch seconds of that wall time on the fixed day, in the zone that zone_ sets.
    static int64_t local(int hour, int minute = 0) {
        return epoch_from_local({2026, 12, 12, hour, minute, 0});
    }
    // Clock and minute are stored before the reporter is built, so its thread's first look already
    // sees them; -1 stands for no report time and the minute callback turns it into nullopt.
    std::unique_ptr<DailyReporter> start(int64_t at, std::optional<int> minute) {
        now_ = at;
        minute_ = minute.value_or(-1);
        DailyReporterOptions options;
        options.now = [this] { return now_.load(); };
        // Looking every 5 ms gives the thread many looks within one 100 ms ticks().
        options.tick = 5ms;
        return std::make_unique<DailyReporter>(
            history_,
            [this] {
                const int minute = minute_.load();
                return minute >= 0 ? std::optional<int>(minute) : std::nullopt;
            },
            [this](const AlertEvent& e) {
                std::lock_guard lock(mutex_);
                reports_.push_back(e);
            },
            options);
    }
    std::vector<AlertEvent> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // Lets the thread look at the clock a few times.
    static void ticks() { std::this_thread::sleep_for(100ms); }
    // Until `count` reports came, at most 10 s, then a few more looks for any beyond them.
    void wait_for(size_t count) {
        // 1000 rounds of 10 ms bound the wait at about 10 s.
        for (int i = 0; i < 1000 && reports().size() < count; ++i)
            std::this_thread::sleep_for(10ms);
        ticks();
    }

    // Declared before dir_ and history_, and history_ is built from dir_, so member order matters
    // here.
    test::ZoneScope zone_{"CST-8"};
    test::TempDir dir_{"daily-reporter"};
    const std::filesystem::path history_ = history_file_path(dir_.path());
    std::atomic<int64_t> now_{0};
    std::atomic<int> minute_{-1};
    std::mutex mutex_;
    std::vector<AlertEvent> reports_;
};

TEST_F(DailyReporterTest, ReportsOnceWhenTheTimeComes) {
    // Starts one minute before the report time of 22 × 60 minutes.
    auto reporter = start(local(21, 59), 22 * 60);
    ticks();
    EXPECT_TRUE(reports().empty());
    // 30 s past the time, so exactly one report is due.
    now_ = local(22) + 30;
    wait_for(1);
    // Moving on to 22:05 must not bring a second report for the same time.
    now_ = local(22, 5);
    ticks();
    reporter.reset();
    const auto sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, AlertKind::daily_report);
    ASSERT_TRUE(sent[0].report);
    // until is the report time, not the clock's reading of 22:00:30.
    EXPECT_EQ(sent[0].report->until, (DateTime{2026, 12, 12, 22, 0, 0}));
    ASSERT_EQ(sent[0].report->top_sellers.size(), 1u);
    EXPECT_EQ(sent[0].report->top_sellers[0].sold, 60);
}

TEST_F(DailyReporterTest, ATimePassedBeforeTheStartIsNotMadeUpButOneSetLaterIsKept) {
    // Starts at 22:30, after the 22:00 time has already passed.
    auto reporter = start(local(22, 30), 22 * 60);
    ticks();
    now_ = local(23);
    ticks();
    EXPECT_TRUE(reports().empty());
    // A new time of 23:30 set while running, then a clock of 23:31, must give one report ending at
    // 23:30.
    minute_ = 23 * 60 + 30;
    now_ = local(23, 31);
    wait_for(1);
    reporter.reset();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].report->until, (DateTime{2026, 12, 12, 23, 30, 0}));
}

}  // namespace
}  // namespace korvane
