// The history database's table and indexes, shared by its writer and its readers.
#pragma once

namespace korvane::history_schema {

// Texts are kept as UTF-8 so that any SQLite tool shows them; times as epoch seconds.
// The first index serves a row's history (its time order included) and the export of one
// product; the second serves pruning and the export of everything.
inline constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS checks("
    " id INTEGER PRIMARY KEY,"
    " checked_at INTEGER NOT NULL,"
    " product_id TEXT NOT NULL,"
    " coupon_link TEXT NOT NULL,"
    " title TEXT NOT NULL,"
    " sales_now TEXT NOT NULL,"
    " sold TEXT NOT NULL,"
    " claimed_now TEXT NOT NULL,"
    " rate TEXT NOT NULL,"
    " state TEXT NOT NULL,"
    " failed INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS checks_by_row ON checks(product_id, coupon_link, checked_at);"
    "CREATE INDEX IF NOT EXISTS checks_by_time ON checks(checked_at);";

// Bits of the failed column.
inline constexpr int kItemFailed = 1;
inline constexpr int kCouponFailed = 2;

// The columns a reader selects, in this order.
inline constexpr const char* kColumns =
    "checked_at, product_id, coupon_link, title, sales_now, sold, claimed_now, rate, state, failed";

}  // namespace korvane::history_schema
