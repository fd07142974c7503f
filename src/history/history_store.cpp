// Appending to and pruning the history database.
#include "history/history_store.h"

#include "history/history_schema.h"
#include "text/code_page.h"

namespace korvane {

bool HistoryStore::fail() {
    error_ = db_.error();
    return false;
}

bool HistoryStore::open(const std::filesystem::path& file, int busy_timeout_ms) {
    close();
    error_.clear();
    if (!db_.open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)) {
        return fail();
    }
    sqlite3_busy_timeout(db_.get(), busy_timeout_ms);
    // A write-protected file opens read-only without complaint; say so now, not at each write.
    if (sqlite3_db_readonly(db_.get(), "main") == 1) {
        error_ = "the file is read-only";
        close();
        return false;
    }
    // NORMAL: a commit in WAL mode survives a crash of the program; only a power cut may
    // lose the last few, and the file stays consistent either way.
    if (!db_.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") ||
        !db_.exec(history_schema::kCreate) ||
        !insert_.prepare(db_,
                         "INSERT INTO checks(checked_at, product_id, coupon_link, title, "
                         "sales_now, sold, claimed_now, rate, state, failed) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)") ||
        !prune_.prepare(db_, "DELETE FROM checks WHERE checked_at < ?1")) {
        fail();
        close();
        return false;
    }
    return true;
}

void HistoryStore::close() {
    insert_.finalize();
    prune_.finalize();
    db_.close();
}

bool HistoryStore::append(const std::vector<HistoryRecord>& records) {
    if (!db_.is_open()) return false;
    if (!db_.exec("BEGIN IMMEDIATE")) return fail();
    for (const HistoryRecord& r : records) {
        const int failed = (r.item_failed ? history_schema::kItemFailed : 0) |
                           (r.coupon_failed ? history_schema::kCouponFailed : 0);
        insert_.bind(1, r.checked_at);
        insert_.bind(2, utf8_from_gbk(r.product_id));
        insert_.bind(3, utf8_from_gbk(r.coupon_link));
        insert_.bind(4, utf8_from_gbk(r.title));
        insert_.bind(5, utf8_from_gbk(r.sales_now));
        insert_.bind(6, utf8_from_gbk(r.sold));
        insert_.bind(7, utf8_from_gbk(r.claimed_now));
        insert_.bind(8, utf8_from_gbk(r.rate));
        insert_.bind(9, utf8_from_gbk(r.state));
        insert_.bind(10, static_cast<int64_t>(failed));
        const int rc = insert_.step();
        insert_.reset();
        if (rc != SQLITE_DONE) {
            fail();
            db_.exec("ROLLBACK");
            return false;
        }
    }
    if (!db_.exec("COMMIT")) {
        fail();
        db_.exec("ROLLBACK");
        return false;
    }
    return true;
}

int64_t HistoryStore::prune_before(int64_t cutoff) {
    if (!db_.is_open()) return -1;
    prune_.bind(1, cutoff);
    const int rc = prune_.step();
    prune_.reset();
    if (rc != SQLITE_DONE) {
        fail();
        return -1;
    }
    return sqlite3_changes64(db_.get());
}

}  // namespace korvane
