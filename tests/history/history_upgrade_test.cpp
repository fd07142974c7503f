// History files written before the layout had a version (kept under fixtures/, one from
// before the alert states were kept too): they read before the upgrade, upgrade in place the
// first time the writer opens them, and then read and chart the same; new checks go into runs.
// A file of a newer layout is refused, not damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "history/check_samples.h"
#include "history/history_reader.h"
#include "history/history_series.h"
#include "history/history_writer.h"
#include "history/sqlite_handle.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::kSampleTime;
using test::row_check;

// The two links differ only in activityId; the fixtures hold product 601 under kLinkA and 602
// under kLinkB.
const std::string kLinkA = "http://shop.localhost/shop/coupon.htm?activityId=1&sellerId=7";
const std::string kLinkB = "http://shop.localhost/shop/coupon.htm?activityId=2&sellerId=7";

int64_t user_version(const fs::path& file) {
    SqliteDb db;
    SqliteStatement s;
    if (!db.open(file, SQLITE_OPEN_READONLY) || !s.prepare(db, "PRAGMA user_version") ||
        s.step() != SQLITE_ROW) {
        return -1;
    }
    return s.column_int(0);
}

// What a reader makes of a row, in a form that compares whole: each record's times, count,
// figures, state and failure marks.
std::vector<std::string> read_row(const fs::path& file, const std::string& product,
                                  const std::string& link) {
    HistoryReader reader;
    std::vector<HistoryRecord> records;
    EXPECT_TRUE(reader.open(file)) << reader.error();
    EXPECT_TRUE(reader.row_history(product, link, records)) << reader.error();
    std::vector<std::string> out;
    for (const HistoryRecord& r : records) {
        // Gives lines such as "T-T x1 130 18 state item coupon": first and last check time, count,
        // sales, claimed, the state in UTF-8, then any failure marks, so whole vectors compare
        // before and after the upgrade.
        out.push_back(std::to_string(r.checked_at) + "-" + std::to_string(r.last_at()) + " x" +
                      std::to_string(r.checks) + " " + r.sales_now + " " + r.claimed_now + " " +
                      utf8_from_gbk(r.state) + (r.item_failed ? " item" : "") +
                      (r.coupon_failed ? " coupon" : ""));
    }
    return out;
}

std::string series_of(const fs::path& file) {
    HistoryReader reader;
    std::vector<HistoryRecord> records;
    EXPECT_TRUE(reader.open(file));
    EXPECT_TRUE(reader.row_history("601", kLinkA, records));
    // Points are written with truncated integer values and changes as gone@ or back@ with their
    // time, so any shift in the chart of row 601 changes the string.
    const HistorySeries s = history_series(records);
    std::string out;
    for (const SeriesPoint& p : s.sales)
        out += "s" + std::to_string(p.at) + "=" + std::to_string(static_cast<int>(p.value)) + " ";
    for (const SeriesPoint& p : s.claimed)
        out += "c" + std::to_string(p.at) + "=" + std::to_string(static_cast<int>(p.value)) + " ";
    for (const CouponChange& c : s.changes)
        out += (c.gone ? "gone@" : "back@") + std::to_string(c.checked_at) + " ";
    return out;
}

class HistoryUpgradeTest : public ::testing::TestWithParam<const char*> {
  protected:
    // Each test works on a fresh copy in its temporary directory, so the upgrade never writes the
    // fixture itself.
    void SetUp() override { fs::copy_file(fs::path(KM_HISTORY_FIXTURES) / GetParam(), file_); }
    test::ZoneScope zone_{"CST-8"};
    test::TempDir dir_{"history-upgrade"};
    // Must stay declared after dir_, since members initialize in declaration order and this one
    // reads dir_.path().
    const fs::path file_ = history_file_path(dir_.path());
};

TEST_P(HistoryUpgradeTest, OpensUpgradesAndReadsTheSame) {
    // The baseline below is read while the file still has version 0, before any writer has touched
    // it.
    ASSERT_EQ(user_version(file_), 0);
    const auto row_a = read_row(file_, "601", kLinkA);
    const auto row_b = read_row(file_, "602", kLinkB);
    const std::string series = series_of(file_);
    ASSERT_EQ(row_a.size(), 6u);
    EXPECT_EQ(row_a[4], std::to_string(kSampleTime + 2400) + "-" +
                            std::to_string(kSampleTime + 2400) + " x1 130 18 检测失败 item coupon");
    // The fixture holds two checks of product 602 with the same second; they must not merge into
    // one record.
    ASSERT_EQ(row_b.size(), 3u) << "two checks of the same second stay two";
    EXPECT_NE(series.find("gone@" + std::to_string(kSampleTime + 1800)), std::string::npos)
        << series;

    std::vector<AlertRowRecord> states;
    {
        // Opening the writer is what upgrades the file; the scope closes it before the version and
        // rows are read again.
        HistoryWriter writer(file_);
        states = writer.take_alert_states();
    }
    EXPECT_EQ(user_version(file_), 3);
    EXPECT_EQ(read_row(file_, "601", kLinkA), row_a);
    EXPECT_EQ(read_row(file_, "602", kLinkB), row_b);
    EXPECT_EQ(series_of(file_), series);
    // Only the unversioned fixture stores alert states (two of them); the other predates them and
    // yields none.
    const bool kept_states = std::string(GetParam()) == "history-unversioned.sqlite3";
    ASSERT_EQ(states.size(), kept_states ? 2u : 0u);
    if (kept_states) {
        EXPECT_EQ(states[1].row.product_id, "602");
        EXPECT_EQ(states[1].state.failed, 1);
    }

    // New checks after the upgrade: equal ones make one record.
    {
        HistoryWriter writer(file_);
        // Checks at 60, 70 and 80 minutes read 140 and 22 each time, so they form one record from
        // kSampleTime + 3600 to + 4800 with a count of 3, the seventh of the row.
        for (const int minutes : {60, 70, 80}) {
            writer.record(row_check({"601", kLinkA, kSampleTime + minutes * 60, 140, 22}));
        }
    }
    const auto after = read_row(file_, "601", kLinkA);
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(after.back(), std::to_string(kSampleTime + 3600) + "-" +
                                std::to_string(kSampleTime + 4800) + " x3 140 22 状态正常");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HistoryUpgradeTest,
                         ::testing::Values("history-unversioned.sqlite3",
                                           "history-without-alert-states.sqlite3"),
                         [](const auto& info) {
                             // Derives the test name from the fixture's file name, since the raw
                             // parameter is a path with dots.
                             return std::string(info.param).find("without") != std::string::npos
                                        ? std::string("WithoutAlertStates")
                                        : std::string("Unversioned");
                         });

// A file of the layout before alert_states.low_raised and the passes gains both with its
// states kept; the flag is then kept across a restart, and passes are counted from then on.
TEST(HistoryLayoutOne, GainsTheLowCouponFlagAndThePassesAndKeepsItsStates) {
    test::TempDir dir("history-layout-one");
    const fs::path file = history_file_path(dir.path());
    AlertRowState failing;
    failing.coupon = KnownCoupon::valid;
    failing.failed = 2;
    {
        HistoryWriter writer(file);
        writer.record(row_check({"601", kLinkA, kSampleTime, 140, 22}), failing);
    }
    {
        SqliteDb db;
        ASSERT_TRUE(db.open(file, SQLITE_OPEN_READWRITE));
        // Turns the file back into the layout of version 1 by removing the flag column and the
        // passes table.
        ASSERT_TRUE(
            db.exec("ALTER TABLE alert_states DROP COLUMN low_raised;"
                    "DROP TABLE passes; PRAGMA user_version = 1;"));
    }
    {
        HistoryReader reader;
        ASSERT_TRUE(reader.open(file));
        // Without a passes table the reader returns -1, which differs from a count of zero passes.
        EXPECT_EQ(reader.passes_between(0, kSampleTime * 2), -1) << "no count, not none";
    }
    AlertRowState low = failing;
    low.low_raised = true;
    {
        HistoryWriter writer(file);
        const std::vector<AlertRowRecord> states = writer.take_alert_states();
        ASSERT_EQ(states.size(), 1u);
        // The upgrade keeps the stored state, with failed still 2 and the flag at its default.
        EXPECT_EQ(states[0].state, failing);
        writer.record(row_check({"601", kLinkA, kSampleTime + 600, 140, 22}), low);
        // This pass is the first counted after the upgrade, hence 1 over the whole time range
        // below.
        writer.end_pass();
    }
    EXPECT_EQ(user_version(file), 3);
    {
        HistoryReader reader;
        ASSERT_TRUE(reader.open(file));
        EXPECT_EQ(reader.passes_between(0, std::numeric_limits<int64_t>::max()), 1);
    }
    // A third opening returns the state with low_raised set, so the flag survives a restart.
    HistoryWriter writer(file);
    const std::vector<AlertRowRecord> states = writer.take_alert_states();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].state, low);
}

// A file a newer version of the program wrote is neither read nor written, and left as it is.
TEST(HistoryNewerLayout, IsRefusedAndLeftAlone) {
    test::TempDir dir("history-newer");
    const fs::path file = history_file_path(dir.path());
    {
        SqliteDb db;
        ASSERT_TRUE(db.open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
        // Version 7 is above the 3 this code upgrades to, so both writer and reader meet a file
        // from a newer layout.
        ASSERT_TRUE(db.exec("CREATE TABLE future(x); PRAGMA user_version = 7;"));
    }
    std::string error;
    {
        HistoryWriterOptions options;
        options.on_error = [&](const Text& message) { error = utf8_from_gbk(message); };
        HistoryWriter writer(file, options);
        writer.record(row_check({"1", "http://x/1", kSampleTime, 1, 1}));
        writer.flush();
        EXPECT_TRUE(writer.failed());
    }
    EXPECT_NE(error.find("newer version"), std::string::npos) << error;
    HistoryReader reader;
    EXPECT_FALSE(reader.open(file));
    EXPECT_NE(reader.error().find("newer version"), std::string::npos) << reader.error();
    // Neither the failed writer nor the refused reader changed the version.
    EXPECT_EQ(user_version(file), 7);
}

}  // namespace
}  // namespace korvane
