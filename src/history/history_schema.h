// The history database's tables and indexes, shared by its writer and its readers.
#pragma once

namespace korvane::history_schema {

// Texts are kept as UTF-8 so that any SQLite tool shows them; times as epoch seconds.
// A row's product ID and coupon link are stored once, in watched_rows, rather than in every
// check. Checks are stored in the order of their key (row, time, and a sequence number for
// checks of the same row in the same second), so one row's history is one stretch of the
// file that reads in a few pages, not one page per check. checks_by_time serves pruning and
// the export of everything; the view "history" shows the checks flat, for a SQLite tool.
// alert_states is not history but the alerts' memory of the rows, kept in the same file so
// that it changes in the same transaction as the check that changed it.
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
    " PRIMARY KEY(row_id, checked_at, seq)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS checks_by_time ON checks(checked_at);"
    // What the alerts know of each row in the table (see alert_row_state.h); a row deleted
    // from the table goes from here too.
    "CREATE TABLE IF NOT EXISTS alert_states("
    " product_id TEXT NOT NULL,"
    " coupon_link TEXT NOT NULL,"
    " coupon INTEGER NOT NULL,"
    " failed INTEGER NOT NULL,"
    " raised INTEGER NOT NULL,"
    " PRIMARY KEY(product_id, coupon_link)) WITHOUT ROWID;"
    "CREATE VIEW IF NOT EXISTS history AS"
    " SELECT datetime(c.checked_at, 'unixepoch', 'localtime') AS local_time, c.checked_at,"
    " r.product_id, r.coupon_link, c.title, c.sales_now, c.sold, c.claimed_now, c.rate,"
    " c.state, c.failed"
    " FROM checks AS c JOIN watched_rows AS r ON r.id = c.row_id;";

// Bits of the failed column.
inline constexpr int kItemFailed = 1;
inline constexpr int kCouponFailed = 2;

// What a reader selects, in this order, from "checks AS c JOIN watched_rows AS r".
inline constexpr const char* kColumns =
    "c.checked_at, r.product_id, r.coupon_link, c.title, c.sales_now, c.sold, c.claimed_now,"
    " c.rate, c.state, c.failed";
inline constexpr const char* kFrom = " FROM checks AS c JOIN watched_rows AS r ON r.id = c.row_id";

}  // namespace korvane::history_schema
