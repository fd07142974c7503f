// Appending to and pruning the history database.
#include "history/history_store.h"

#include <algorithm>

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
                         "INSERT INTO checks(row_id, checked_at, seq, title, sales_now, sold, "
                         "claimed_now, rate, state, failed) "
                         "VALUES(?1, ?2, (SELECT count(*) FROM checks WHERE row_id = ?1 AND "
                         "checked_at = ?2), ?3, ?4, ?5, ?6, ?7, ?8, ?9)") ||
        !add_row_.prepare(db_,
                          "INSERT INTO watched_rows(product_id, coupon_link) VALUES(?1, ?2) "
                          "ON CONFLICT DO NOTHING") ||
        !find_row_.prepare(db_,
                           "SELECT id FROM watched_rows WHERE product_id = ?1 AND "
                           "coupon_link = ?2") ||
        !prune_.prepare(db_, "DELETE FROM checks WHERE checked_at < ?1") ||
        !prune_rows_.prepare(db_,
                             "DELETE FROM watched_rows WHERE NOT EXISTS "
                             "(SELECT 1 FROM checks WHERE checks.row_id = watched_rows.id)") ||
        !keep_alert_.prepare(db_,
                             "INSERT OR REPLACE INTO alert_states(product_id, coupon_link, "
                             "coupon, failed, raised) VALUES(?1, ?2, ?3, ?4, ?5)") ||
        !forget_alert_.prepare(
            db_, "DELETE FROM alert_states WHERE product_id = ?1 AND coupon_link = ?2")) {
        fail();
        close();
        return false;
    }
    return true;
}

void HistoryStore::close() {
    insert_.finalize();
    add_row_.finalize();
    find_row_.finalize();
    prune_.finalize();
    prune_rows_.finalize();
    keep_alert_.finalize();
    forget_alert_.finalize();
    row_ids_.clear();
    db_.close();
}

bool HistoryStore::rollback() {
    fail();
    db_.exec("ROLLBACK");
    // Rows added in the transaction are gone again.
    row_ids_.clear();
    return false;
}

int64_t HistoryStore::row_id(const std::string& product_id, const std::string& coupon_link) {
    std::string key = product_id;
    key += '\0';
    key += coupon_link;
    if (const auto found = row_ids_.find(key); found != row_ids_.end()) return found->second;
    add_row_.bind(1, product_id);
    add_row_.bind(2, coupon_link);
    const int added = add_row_.step();
    add_row_.reset();
    if (added != SQLITE_DONE) return -1;
    find_row_.bind(1, product_id);
    find_row_.bind(2, coupon_link);
    const int found = find_row_.step();
    const int64_t id = found == SQLITE_ROW ? find_row_.column_int(0) : -1;
    find_row_.reset();
    if (id >= 0) row_ids_.emplace(std::move(key), id);
    return id;
}

bool HistoryStore::apply(const std::vector<HistoryChange>& changes) {
    if (!db_.is_open()) return false;
    if (!db_.exec("BEGIN IMMEDIATE")) return fail();
    for (const HistoryChange& change : changes) {
        const HistoryRecord& r = change.record;
        const std::string product_id = utf8_from_gbk(r.product_id);
        const std::string coupon_link = utf8_from_gbk(r.coupon_link);
        if (change.forget) {
            forget_alert_.bind(1, product_id);
            forget_alert_.bind(2, coupon_link);
            const int rc = forget_alert_.step();
            forget_alert_.reset();
            if (rc != SQLITE_DONE) return rollback();
            continue;
        }
        const int64_t row = row_id(product_id, coupon_link);
        if (row < 0) return rollback();
        const int failed = (r.item_failed ? history_schema::kItemFailed : 0) |
                           (r.coupon_failed ? history_schema::kCouponFailed : 0);
        insert_.bind(1, row);
        insert_.bind(2, r.checked_at);
        insert_.bind(3, utf8_from_gbk(r.title));
        insert_.bind(4, utf8_from_gbk(r.sales_now));
        insert_.bind(5, utf8_from_gbk(r.sold));
        insert_.bind(6, utf8_from_gbk(r.claimed_now));
        insert_.bind(7, utf8_from_gbk(r.rate));
        insert_.bind(8, utf8_from_gbk(r.state));
        insert_.bind(9, static_cast<int64_t>(failed));
        int rc = insert_.step();
        insert_.reset();
        if (rc != SQLITE_DONE) return rollback();
        if (!change.alert) continue;
        keep_alert_.bind(1, product_id);
        keep_alert_.bind(2, coupon_link);
        keep_alert_.bind(3, static_cast<int64_t>(change.alert->coupon));
        keep_alert_.bind(4, static_cast<int64_t>(change.alert->failed));
        keep_alert_.bind(5, static_cast<int64_t>(change.alert->raised ? 1 : 0));
        rc = keep_alert_.step();
        keep_alert_.reset();
        if (rc != SQLITE_DONE) return rollback();
    }
    if (!db_.exec("COMMIT")) return rollback();
    return true;
}

bool HistoryStore::read_alert_states(std::vector<AlertRowRecord>& out) {
    out.clear();
    if (!db_.is_open()) return false;
    SqliteStatement select;
    if (!select.prepare(
            db_, "SELECT product_id, coupon_link, coupon, failed, raised FROM alert_states")) {
        return fail();
    }
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        AlertRowRecord r;
        r.row.product_id = gbk_from_utf8(select.column_text(0));
        r.row.coupon_link = gbk_from_utf8(select.column_text(1));
        const int64_t coupon = select.column_int(2);
        r.state.coupon = coupon == 1   ? KnownCoupon::valid
                         : coupon == 2 ? KnownCoupon::gone
                                       : KnownCoupon::unknown;
        r.state.failed = static_cast<int>(std::clamp<int64_t>(select.column_int(3), 0, 1 << 30));
        r.state.raised = select.column_int(4) != 0;
        out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
        out.clear();
        return fail();
    }
    return true;
}

int64_t HistoryStore::prune_before(int64_t cutoff) {
    if (!db_.is_open()) return -1;
    if (!db_.exec("BEGIN IMMEDIATE")) {
        fail();
        return -1;
    }
    prune_.bind(1, cutoff);
    const int rc = prune_.step();
    prune_.reset();
    const int64_t deleted = sqlite3_changes64(db_.get());
    // A row whose checks are all gone goes too.
    const int rows_rc = rc == SQLITE_DONE && deleted > 0 ? prune_rows_.step() : SQLITE_DONE;
    prune_rows_.reset();
    if (rc != SQLITE_DONE || rows_rc != SQLITE_DONE || !db_.exec("COMMIT")) {
        rollback();
        return -1;
    }
    if (deleted > 0) row_ids_.clear();
    return deleted;
}

}  // namespace korvane
