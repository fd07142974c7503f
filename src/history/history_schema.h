// The history database's layout, its version, and the steps that bring an older file up to
// it; shared by the writer (which upgrades) and the readers (which read either).
#pragma once

#include <array>
#include <cstdint>

namespace korvane::history_schema {

// PRAGMA user_version of a file in this layout. 0 is the first layout, which had no version:
// one record per check, no runs. 2 adds alert_states.low_raised, 3 the passes table.
inline constexpr int64_t kVersion = 3;

// Texts are kept as UTF-8 so that any SQLite tool shows them; times as epoch seconds.
// A row's product ID and coupon link are stored once, in watched_rows, rather than in every
// record. A record is a run of checks that read the same: it keeps the time of its first
// check (checked_at), of its last (last_at) and how many checks it stands for (repeats).
// Each row's newest run, the one the next check may extend, is in latest_checks, a small
// table, so a pass rewrites a few pages there instead of one page per row; once a check reads
// something else the run moves to checks. Records in checks are stored in the order of their
// key (row, time, and a sequence number for runs of the same row starting in the same second),
// so one row's history is one stretch of the file that reads in a few pages. checks_by_time
// serves pruning; the view "history" shows every run flat, for a SQLite tool. alert_states is
// not history but the alerts' memory of the rows, kept here so that it changes in the same
// transaction as the check that changed it. passes holds the end of each of the monitor's
// passes, which the daily report counts.
//
// A title seldom changes, and it is the longest text of a record: a record in checks whose
// title is the same as the row's record before it stores it empty, with kTitleAsBefore set in
// failed. Pruning gives the first record it leaves of a row its title back.
inline constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS watched_rows("
    " id INTEGER PRIMARY KEY,"
    " product_id TEXT NOT NULL,"
    " coupon_link TEXT NOT NULL,"
    " UNIQUE(product_id, coupon_link));"
    "CREATE TABLE IF NOT EXISTS checks("
    " row_id INTEGER NOT NULL REFERENCES watched_rows(id),"
    " checked_at INTEGER NOT NULL,"
    " seq INTEGER NOT NULL,"
    " title TEXT NOT NULL,"
    " sales_now TEXT NOT NULL,"
    " sold TEXT NOT NULL,"
    " claimed_now TEXT NOT NULL,"
    " rate TEXT NOT NULL,"
    " state TEXT NOT NULL,"
    " failed INTEGER NOT NULL DEFAULT 0,"
    " last_at INTEGER,"
    " repeats INTEGER NOT NULL DEFAULT 1,"
    " PRIMARY KEY(row_id, checked_at, seq)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS checks_by_time ON checks(checked_at);";

// What version 1 adds to either layout (run after kCreate, or after the upgrade of a
// version 0 file).
inline constexpr const char* kCreateVersion1 =
    "CREATE TABLE IF NOT EXISTS latest_checks("
    " row_id INTEGER PRIMARY KEY REFERENCES watched_rows(id),"
    " checked_at INTEGER NOT NULL,"
    " title TEXT NOT NULL,"
    " sales_now TEXT NOT NULL,"
    " sold TEXT NOT NULL,"
    " claimed_now TEXT NOT NULL,"
    " rate TEXT NOT NULL,"
    " state TEXT NOT NULL,"
    " failed INTEGER NOT NULL,"
    " last_at INTEGER NOT NULL,"
    " repeats INTEGER NOT NULL,"
    " closed_title TEXT);"
    "CREATE TABLE IF NOT EXISTS alert_states("
    " product_id TEXT NOT NULL,"
    " coupon_link TEXT NOT NULL,"
    " coupon INTEGER NOT NULL,"
    " failed INTEGER NOT NULL,"
    " raised INTEGER NOT NULL,"
    " low_raised INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY(product_id, coupon_link)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS passes(ended_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS passes_by_time ON passes(ended_at);"
    "DROP VIEW IF EXISTS history;"
    "CREATE VIEW history AS"
    " SELECT datetime(c.checked_at, 'unixepoch', 'localtime') AS local_time, c.checked_at,"
    " datetime(coalesce(c.last_at, c.checked_at), 'unixepoch', 'localtime') AS last_local_time,"
    " c.repeats, r.product_id, r.coupon_link,"
    " CASE WHEN c.failed & 4 THEN (SELECT p.title FROM checks AS p WHERE p.row_id = c.row_id"
    " AND p.failed & 4 = 0 AND (p.checked_at < c.checked_at OR (p.checked_at = c.checked_at AND"
    " p.seq < c.seq)) ORDER BY p.checked_at DESC, p.seq DESC LIMIT 1) ELSE c.title END AS title,"
    " c.sales_now, c.sold, c.claimed_now, c.rate, c.state, c.failed & 3 AS failed"
    " FROM (SELECT row_id, checked_at, seq, last_at, repeats, title, sales_now, sold,"
    " claimed_now, rate, state, failed FROM checks UNION ALL SELECT row_id, checked_at,"
    " 9223372036854775807, last_at, repeats, title, sales_now, sold, claimed_now, rate, state,"
    " failed FROM latest_checks) AS c JOIN watched_rows AS r ON r.id = c.row_id;";

// Version 0 to 1: runs in checks (an old record is a run of one check); the tables above.
inline constexpr const char* kUpgradeFrom0 =
    "ALTER TABLE checks ADD COLUMN last_at INTEGER;"
    "ALTER TABLE checks ADD COLUMN repeats INTEGER NOT NULL DEFAULT 1;";

// Version 1 to 2, for a file whose alert_states lacks the column.
inline constexpr const char* kUpgradeFrom1 =
    "ALTER TABLE alert_states ADD COLUMN low_raised INTEGER NOT NULL DEFAULT 0;";

// Bits of the failed column.
inline constexpr int kItemFailed = 1;
inline constexpr int kCouponFailed = 2;
inline constexpr int kTitleAsBefore = 4;  // not a failure: the title is the record's before

// A record's columns after its key, named once: every statement that writes or reads a record
// lists them in this order, and binds or reads them by their place here.
enum Column { kTitle, kSalesNow, kSold, kClaimedNow, kRate, kState, kFailed, kLastAt, kRepeats };
inline constexpr std::array<const char*, 9> kColumnNames = {
    "title", "sales_now", "sold", "claimed_now", "rate", "state", "failed", "last_at", "repeats"};
// The columns that say what a check read: a check extends a run when all of them are equal.
inline constexpr int kReadingColumns = kFailed + 1;

}  // namespace korvane::history_schema
