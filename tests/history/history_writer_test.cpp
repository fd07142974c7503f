// The history writer and the row query: what a sequence of checks leaves, closing with
// records queued, recording while the disk is held up, the bounded queue, and pruning.
#include "history/history_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "history/check_samples.h"
#include "history/history_reader.h"
#include "history/sqlite_handle.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

namespace korvane {
namespace {

using test::CheckSample;
using test::kDay;
using test::kSampleTime;
using test::row_check;

class HistoryWriterTest : public ::testing::Test {
  protected:
    test::TempDir dir_{"history"};
    const std::filesystem::path file_ = history_file_path(dir_.path());

    std::vector<HistoryRecord> row(const Text& product_id, const Text& coupon_link) {
        HistoryReader reader;
        std::vector<HistoryRecord> out;
        EXPECT_TRUE(reader.open(file_)) << reader.error();
        EXPECT_TRUE(reader.row_history(product_id, coupon_link, out)) << reader.error();
        return out;
    }

    std::vector<int64_t> times_of(const Text& product_id, const Text& coupon_link) {
        std::vector<int64_t> times;
        for (const HistoryRecord& r : row(product_id, coupon_link))
            times.push_back(r.checked_at);
        return times;
    }
};

TEST_F(HistoryWriterTest, SequenceOfChecksGivesEachRowItsRecordsInTimeOrder) {
    const std::string a = "520000000001", b = "520000000002";
    const std::string link1 = "http://shop.m.taobao.com/coupon?activityId=1&sellerId=9";
    const std::string link2 = "http://shop.m.taobao.com/coupon?activityId=2&sellerId=9";
    // Product a has two rows (two coupons); checks interleave, one row is checked twice in
    // the same second, and one arrives with an earlier time than the one before it.
    const std::vector<CheckSample> checks = {
        {a, link1, kSampleTime, 120, 15},
        {b, link1, kSampleTime + 1, 300, 40},
        {a, link2, kSampleTime + 2, 120, 11},
        {a, link1, kSampleTime + 60, 125, 17, "状态正常", "纯棉短袖T恤, \"新款\""},
        {a, link1, kSampleTime + 60, 126, 18},
        {a, link1, kSampleTime + 120, 126, 18, "优惠券不存在,或领光"},
        {a, link1, kSampleTime + 90, 126, 18, "状态正常", "纯棉短袖T恤", true, false},
        {a, link1, kSampleTime + 180, 130, 18, "状态正常", "纯棉短袖T恤", false, true},
    };
    std::atomic<int> errors{0};
    HistoryWriterOptions options;
    options.on_error = [&](const Text&) { ++errors; };
    HistoryWriter writer(file_, options);
    for (const CheckSample& c : checks)
        writer.record(row_check(c));
    writer.flush();
    EXPECT_EQ(writer.written(), checks.size());

    // Read while the writer is still open: the reader has a connection of its own.
    const std::vector<HistoryRecord> records = row(a, link1);
    const std::vector<size_t> expected_order = {0, 3, 4, 6, 5, 7};
    ASSERT_EQ(records.size(), expected_order.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const RowCheckResult want = row_check(checks[expected_order[i]]);
        const HistoryRecord& got = records[i];
        EXPECT_EQ(got.checked_at, checks[expected_order[i]].at);
        EXPECT_EQ(got.product_id, want.product_id());
        EXPECT_EQ(got.coupon_link, want.coupon_link());
        EXPECT_EQ(got.title, want.entry.cells[kColTitle]);
        EXPECT_EQ(got.sales_now, want.entry.cells[kColSalesNow]);
        EXPECT_EQ(got.sold, want.entry.cells[kColSold]);
        EXPECT_EQ(got.claimed_now, want.entry.cells[kColClaimedNow]);
        EXPECT_EQ(got.rate, want.entry.cells[kColRate]);
        EXPECT_EQ(got.state, want.state());
        EXPECT_EQ(got.item_failed, want.item_failed);
        EXPECT_EQ(got.coupon_failed, want.coupon_failed());
    }
    EXPECT_EQ(times_of(a, link2), (std::vector<int64_t>{kSampleTime + 2}));
    EXPECT_EQ(times_of(b, link1), (std::vector<int64_t>{kSampleTime + 1}));
    EXPECT_TRUE(row("999", link1).empty());
    EXPECT_EQ(errors, 0);
}

TEST_F(HistoryWriterTest, TextsAreStoredAsUtf8ForAnySqliteTool) {
    {
        HistoryWriter writer(file_);
        writer.record(row_check({"1", "http://x/1", kSampleTime, 120, 15, "优惠券不存在,或领光"}));
    }
    SqliteDb db;
    ASSERT_TRUE(db.open(file_, SQLITE_OPEN_READONLY));
    SqliteStatement query;
    ASSERT_TRUE(query.prepare(
        db, "SELECT checked_at, product_id, coupon_link, title, state, failed FROM history"));
    ASSERT_EQ(query.step(), SQLITE_ROW);
    EXPECT_EQ(query.column_int(0), kSampleTime);
    EXPECT_EQ(query.column_text(1), "1");
    EXPECT_EQ(query.column_text(2), "http://x/1");
    EXPECT_EQ(query.column_text(3), "纯棉短袖T恤");
    EXPECT_EQ(query.column_text(4), "优惠券不存在,或领光");
    EXPECT_EQ(query.column_int(5), 0);
    EXPECT_EQ(query.step(), SQLITE_DONE);
}

TEST_F(HistoryWriterTest, ClosingWritesEverythingQueuedAndLaterRecordsAreDropped) {
    constexpr int kChecks = 3000;
    {
        HistoryWriter writer(file_);
        for (int i = 0; i < kChecks; ++i)
            writer.record(row_check({"7", "http://x/7", kSampleTime + i, i, 20}));
        writer.close();
        EXPECT_EQ(writer.written(), static_cast<uint64_t>(kChecks));
        writer.record(row_check({"7", "http://x/7", kSampleTime + kChecks, 1, 20}));
        writer.flush();
        EXPECT_EQ(writer.dropped(), 1u);
    }
    const std::vector<int64_t> times = times_of("7", "http://x/7");
    ASSERT_EQ(times.size(), static_cast<size_t>(kChecks));
    EXPECT_EQ(times.front(), kSampleTime);
    EXPECT_EQ(times.back(), kSampleTime + kChecks - 1);
}

TEST_F(HistoryWriterTest, NoHistoryYetReadsAsNone) {
    HistoryReader reader;
    EXPECT_FALSE(reader.open(file_));
    EXPECT_FALSE(reader.error().empty());
    std::vector<HistoryRecord> out;
    EXPECT_FALSE(reader.row_history("1", "x", out));
}

// Another connection holds the database's write lock, so the writer cannot finish anything;
// recording must return all the same, keeping at most the queue's capacity.
class HeldHistoryTest : public HistoryWriterTest {
  protected:
    void SetUp() override {
        { HistoryWriter create(file_); }
        ASSERT_TRUE(blocker_.open(file_, SQLITE_OPEN_READWRITE));
        ASSERT_TRUE(blocker_.exec("BEGIN IMMEDIATE"));
    }
    SqliteDb blocker_;
};

TEST_F(HeldHistoryTest, RecordingReturnsWhileTheDiskIsHeldUp) {
    HistoryWriterOptions options;
    options.busy_timeout_ms = 600000;  // far beyond the test's time limit: no write gives up
    HistoryWriter writer(file_, options);
    for (int i = 0; i < 2000; ++i)
        writer.record(row_check({"5", "http://x/5", kSampleTime + i, i, 20}));
    EXPECT_EQ(writer.written(), 0u);
    ASSERT_TRUE(blocker_.exec("COMMIT"));
    writer.flush();
    EXPECT_EQ(writer.written(), 2000u);
    EXPECT_EQ(writer.dropped(), 0u);
    EXPECT_EQ(times_of("5", "http://x/5").size(), 2000u);
}

TEST_F(HeldHistoryTest, FullQueueDropsAndCountsInsteadOfWaiting) {
    HistoryWriterOptions options;
    options.busy_timeout_ms = 600000;
    options.queue_capacity = 100;
    std::atomic<int> errors{0};
    options.on_error = [&](const Text&) { ++errors; };
    HistoryWriter writer(file_, options);
    for (int i = 0; i < 300; ++i)
        writer.record(row_check({"5", "http://x/5", kSampleTime + i, i, 20}));
    ASSERT_TRUE(blocker_.exec("COMMIT"));
    writer.flush();
    // The writer may have taken one batch before it got stuck; never more.
    EXPECT_GE(writer.dropped(), 100u);
    EXPECT_LE(writer.dropped(), 200u);
    EXPECT_EQ(writer.written() + writer.dropped(), 300u);
    EXPECT_EQ(times_of("5", "http://x/5").size(), writer.written());
    EXPECT_EQ(errors, 0);
}

// A record exactly as old as the retention is kept; a second older is pruned.
TEST_F(HistoryWriterTest, OpeningPrunesRecordsOlderThanTheRetention) {
    // Seconds before "now".
    const std::vector<int64_t> ages = {400 * kDay, 181 * kDay, 180 * kDay + 1, 180 * kDay,
                                       179 * kDay, 30 * kDay,  6 * kDay,       0};
    {
        HistoryWriterOptions keep_all;
        keep_all.retention_days = 100000;
        keep_all.now = [] { return kSampleTime; };
        HistoryWriter writer(file_, keep_all);
        // Each check reads other figures: a record of its own.
        int sales = 0;
        for (const int64_t age : ages)
            writer.record(row_check({"3", "http://x/3", kSampleTime - age, ++sales, 20}));
    }
    const struct {
        int retention_days;
        std::vector<int64_t> kept_ages;
    } cases[] = {
        {180, {180 * kDay, 179 * kDay, 30 * kDay, 6 * kDay, 0}},
        {7, {6 * kDay, 0}},
        {1, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retention_days);
        {
            HistoryWriterOptions options;
            options.retention_days = c.retention_days;
            options.now = [] { return kSampleTime; };
            HistoryWriter writer(file_, options);
        }  // closing waits for the opening (and its pruning) to finish
        std::vector<int64_t> expected;
        for (const int64_t age : c.kept_ages)
            expected.push_back(kSampleTime - age);
        EXPECT_EQ(times_of("3", "http://x/3"), expected);
    }
}

TEST_F(HistoryWriterTest, RunningWriterPrunesAgainAfterADay) {
    std::atomic<int64_t> now{kSampleTime};
    HistoryWriterOptions options;
    options.retention_days = 7;
    options.now = [&] { return now.load(); };
    HistoryWriter writer(file_, options);
    // Each check reads other figures (its minute): a record of its own.
    const auto check_at = [](const char* id, int64_t t) {
        return row_check(
            {id, "http://x/" + std::string(id), t, static_cast<int>(t / 60 % 100000), 20});
    };

    writer.record(check_at("4", kSampleTime - 10 * kDay));
    writer.record(check_at("9", kSampleTime - 10 * kDay));  // this row's only check
    writer.record(check_at("4", kSampleTime));
    writer.flush();
    EXPECT_EQ(times_of("4", "http://x/4").size(), 2u);  // pruned at opening, before these

    now = kSampleTime + kDay - 1;  // not a day since the last pruning
    writer.record(check_at("4", now));
    writer.flush();
    EXPECT_EQ(times_of("4", "http://x/4").size(), 3u);
    EXPECT_EQ(times_of("9", "http://x/9").size(), 1u);

    now = kSampleTime + kDay;
    writer.record(check_at("4", now));
    writer.flush();
    EXPECT_EQ(times_of("4", "http://x/4"),
              (std::vector<int64_t>{kSampleTime, kSampleTime + kDay - 1, kSampleTime + kDay}));
    EXPECT_TRUE(times_of("9", "http://x/9").empty());

    // The row went with its last check; checking it again starts its history afresh.
    writer.record(check_at("9", now));
    writer.flush();
    EXPECT_EQ(times_of("9", "http://x/9"), (std::vector<int64_t>{kSampleTime + kDay}));
}

// A check that reads the same as its row's latest record extends that record (the time of
// its last check, the count) instead of adding one; any change of a figure, the state, the
// title or a failure mark starts a new record. Runs carry over a restart of the writer.
TEST_F(HistoryWriterTest, EqualChecksExtendTheirRowsLatestRecord) {
    struct Check {
        int at;  // minutes after kSampleTime
        int sales;
        const char* state = "状态正常";
        const char* title = "纯棉短袖T恤";
        bool item_failed = false;
    };
    struct Run {
        int first, last;  // minutes
        int64_t checks;
        int sales;
    };
    const struct {
        const char* name;
        std::vector<Check> checks;
        std::vector<Run> runs;
    } cases[] = {
        {"all equal", {{0, 5}, {10, 5}, {20, 5}}, {{0, 20, 3, 5}}},
        {"a figure changes and changes back",
         {{0, 5}, {10, 5}, {20, 6}, {30, 5}},
         {{0, 10, 2, 5}, {20, 20, 1, 6}, {30, 30, 1, 5}}},
        {"the state changes",
         {{0, 5}, {10, 5, "优惠券不存在,或领光"}},
         {{0, 0, 1, 5}, {10, 10, 1, 5}}},
        {"the title changes",
         {{0, 5}, {10, 5, "状态正常", "新标题"}},
         {{0, 0, 1, 5}, {10, 10, 1, 5}}},
        {"a failure mark",
         {{0, 5},
          {10, 5, "检测失败", "纯棉短袖T恤", true},
          {20, 5, "检测失败", "纯棉短袖T恤", true}},
         {{0, 0, 1, 5}, {10, 20, 2, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file_);
        // Half the checks, a restart, the rest.
        for (const size_t half : {size_t{0}, c.checks.size() / 2}) {
            HistoryWriter writer(file_);
            const size_t end = half == 0 ? c.checks.size() / 2 : c.checks.size();
            for (size_t i = half; i < end; ++i) {
                const Check& k = c.checks[i];
                writer.record(row_check({"6", "http://x/6", kSampleTime + k.at * 60, k.sales, 20,
                                         k.state, k.title, k.item_failed}));
                // Another row in between changes nothing of this one.
                writer.record(row_check({"7", "http://x/7", kSampleTime + k.at * 60, 9, 9}));
            }
        }
        const auto records = row("6", "http://x/6");
        ASSERT_EQ(records.size(), c.runs.size());
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(records[i].checked_at, kSampleTime + c.runs[i].first * 60);
            EXPECT_EQ(records[i].last_at(), kSampleTime + c.runs[i].last * 60);
            EXPECT_EQ(records[i].checks, c.runs[i].checks);
            EXPECT_EQ(records[i].sales_now, std::to_string(c.runs[i].sales));
        }
        const auto other = row("7", "http://x/7");
        ASSERT_EQ(other.size(), 1u);
        EXPECT_EQ(other[0].checks, static_cast<int64_t>(c.checks.size()));
    }
}

// A record whose checks go on past the retention's limit stays whole; one whose last check is
// older goes.
TEST_F(HistoryWriterTest, PruningGoesByARecordsLastCheck) {
    {
        HistoryWriterOptions keep_all;
        keep_all.retention_days = 100000;
        HistoryWriter writer(file_, keep_all);
        for (const int64_t age : {200 * kDay, 190 * kDay})  // one record, wholly too old
            writer.record(row_check({"1", "http://x/1", kSampleTime - age, 5, 20}));
        writer.record(row_check({"1", "http://x/1", kSampleTime - 185 * kDay, 6, 20}));
        for (const int64_t age : {181 * kDay, 180 * kDay, 179 * kDay})  // across the limit
            writer.record(row_check({"1", "http://x/1", kSampleTime - age, 7, 20}));
    }
    HistoryWriterOptions options;
    options.retention_days = 180;
    options.now = [] { return kSampleTime; };
    { HistoryWriter writer(file_, options); }
    const auto records = row("1", "http://x/1");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].checked_at, kSampleTime - 181 * kDay);
    EXPECT_EQ(records[0].last_at(), kSampleTime - 179 * kDay);
    EXPECT_EQ(records[0].checks, 3);
}

// A title is stored with a row's first record and again only when it changes; every record
// reads with its title, also once pruning has taken the record that stored it.
TEST_F(HistoryWriterTest, ATitleIsStoredOnceYetEveryRecordReadsWithIt) {
    const auto write = [&](int64_t retention_days, int64_t now,
                           const std::vector<std::pair<int, const char*>>& checks) {
        HistoryWriterOptions options;
        options.retention_days = static_cast<int>(retention_days);
        options.now = [now] { return now; };
        HistoryWriter writer(file_, options);
        int sales = 0;
        for (const auto& [day, title] : checks) {
            // Every check reads another figure: a record of its own.
            writer.record(row_check(
                {"8", "http://x/8", kSampleTime + day * kDay, ++sales, 20, "状态正常", title}));
            writer.record(row_check(
                {"9", "http://x/9", kSampleTime + day * kDay, sales, 20, "状态正常", "另一件"}));
        }
    };
    write(100000, kSampleTime, {{0, "甲"}, {1, "甲"}, {2, "甲"}, {3, "乙"}, {4, "乙"}, {5, "甲"}});

    const auto titles = [&] {
        std::vector<std::string> out;
        for (const HistoryRecord& r : row("8", "http://x/8"))
            out.push_back(utf8_from_gbk(r.title));
        return out;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"甲", "甲", "甲", "乙", "乙", "甲"}));
    {
        SqliteDb db;
        ASSERT_TRUE(db.open(file_, SQLITE_OPEN_READONLY));
        SqliteStatement stored;
        ASSERT_TRUE(stored.prepare(db,
                                   "SELECT title FROM checks JOIN watched_rows ON id = row_id "
                                   "WHERE product_id = '8' ORDER BY checked_at"));
        std::vector<std::string> kept;
        while (stored.step() == SQLITE_ROW)
            kept.emplace_back(stored.column_text(0));
        EXPECT_EQ(kept, (std::vector<std::string>{"甲", "", "", "乙", ""}))
            << "the newest record, the row's latest, keeps its title anyway";
    }
    // The export of everything, rows interleaved, carries each row's own title.
    std::vector<std::string> exported;
    HistoryReader reader;
    ASSERT_TRUE(reader.open(file_));
    ASSERT_TRUE(reader.visit(std::nullopt, [&](const StoredCheck& c) {
        exported.push_back(std::string(c.product_id) + std::string(c.title));
    }));
    EXPECT_EQ(exported,
              (std::vector<std::string>{"8甲", "9另一件", "8甲", "9另一件", "8甲", "9另一件", "8乙",
                                        "9另一件", "8乙", "9另一件", "8甲", "9另一件"}));

    // Days 0 and 1 go: day 2's record stored no title of its own, and keeps reading 甲.
    write(3, kSampleTime + 4 * kDay + 1, {});
    EXPECT_EQ(titles(), (std::vector<std::string>{"甲", "乙", "乙", "甲"}));
}

}  // namespace
}  // namespace korvane
