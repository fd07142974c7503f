// Opening (and upgrading), appending to, pruning and checkpointing the history database.
#include "history/history_store.h"

#include <algorithm>

#include "history/history_columns.h"
#include "history/history_schema.h"
#include "text/code_page.h"

namespace korvane {
namespace hs = history_schema;
namespace hc = history_columns;

namespace {

// Parameter of start_run_ and result column of latest_ after the record's columns: the title
// of the row's last record in checks, NULL before it has one.
constexpr int kClosedTitle = 3 + static_cast<int>(hs::kColumnNames.size());
// Result column of closed_title in latest_. checked_at is column 0 and the record's columns follow
// from 1, so with 10 columns closed_title would be column 11, while the parameter kClosedTitle
// would be ?13, after ?1 row, ?2 time and ?3 to ?12.
constexpr int kClosedTitleColumn = 1 + static_cast<int>(hs::kColumnNames.size());

// The first value of a one-row query; `fallback` when it gives none.
int64_t query_int(const SqliteDb& db, const char* sql, int64_t fallback) {
    // A failed prepare, a query that yields no row and a failed step all give `fallback`, so each
    // caller picks one that cannot be a real answer, as upgrade does with -1 for user_version.
    SqliteStatement s;
    if (!s.prepare(db, sql) || s.step() != SQLITE_ROW) return fallback;
    return s.column_int(0);
}

}  // namespace

// Copies SQLite's latest message into error_ and returns false, so callers can write `return
// fail();` or `ok || fail()`.
bool HistoryStore::fail() {
    error_ = db_.error();
    return false;
}

bool HistoryStore::upgrade() {
    const int64_t version = query_int(db_, "PRAGMA user_version", -1);
    if (version == hs::kVersion) return true;
    if (version < 0) return fail();
    if (version > hs::kVersion) {
        error_ = "the file was written by a newer version of the program (layout " +
                 std::to_string(version) + ")";
        return false;
    }
    // The first layout had no version: an existing checks table without one is that layout.
    const bool first_layout =
        version == 0 &&
        query_int(db_, "SELECT count(*) FROM sqlite_master WHERE name = 'checks'", 0) > 0;
    // Version 1 made alert_states without low_raised, and so did some files of the first.
    const bool alert_states_lack_low =
        query_int(db_, "SELECT count(*) FROM sqlite_master WHERE name = 'alert_states'", 0) > 0 &&
        query_int(db_,
                  "SELECT count(*) FROM pragma_table_info('alert_states') WHERE name = "
                  "'low_raised'",
                  0) == 0;
    // The steps run as one script. The upgrade from the first layout runs only when that layout
    // was found, and the low_raised upgrade only when the column is missing. The creation
    // statements run for every file below kVersion, new files included, and the version stamp
    // comes last.
    const std::string steps = std::string(first_layout ? hs::kUpgradeFrom0 : "") +
                              (alert_states_lack_low ? hs::kUpgradeFrom1 : "") + hs::kCreate +
                              hs::kCreateVersion1 +
                              "PRAGMA user_version = " + std::to_string(hs::kVersion) + ";";
    // BEGIN IMMEDIATE takes the write lock before any step, waiting up to the busy timeout. A
    // failure partway rolls every step back, so the file keeps its old layout and version and the
    // next open tries again.
    if (!db_.exec("BEGIN IMMEDIATE")) return fail();
    if (!db_.exec(steps.c_str())) {
        fail();
        db_.exec("ROLLBACK");
        return false;
    }
    // fail() returns false, so a failed COMMIT yields false with SQLite's message kept.
    return db_.exec("COMMIT") || fail();
}

bool HistoryStore::open(const std::filesystem::path& file, int busy_timeout_ms) {
    // Closing first finalizes the statements of any earlier connection and forgets its cached row
    // ids, so open can be called again after a failure.
    close();
    error_.clear();
    if (!db_.open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)) {
        return fail();
    }
    // A statement that meets another connection's lock retries for up to busy_timeout_ms before it
    // fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db_.get(), busy_timeout_ms);
    // A write-protected file opens read-only without complaint; say so now, not at each write.
    if (sqlite3_db_readonly(db_.get(), "main") == 1) {
        error_ = "the file is read-only";
        close();
        return false;
    }
    const std::string columns = hc::list();
    const std::string latest =
        "SELECT checked_at, " + columns + ", closed_title FROM latest_checks WHERE row_id = ?1";
    // INSERT OR REPLACE lets the new run take the place of the row's previous one, which add_check
    // has already copied into checks.
    const std::string start_run = "INSERT OR REPLACE INTO latest_checks(row_id, checked_at, " +
                                  columns + ", closed_title) VALUES(?1, ?2, " +
                                  hc::placeholders(3) + ", ?" + std::to_string(kClosedTitle) + ")";
    // seq numbers the checks of one row that share a second. The first at a given checked_at gets
    // 0 and a second gets 1, so two runs starting in the same second stay apart.
    const std::string close_run =
        "INSERT INTO checks(row_id, checked_at, seq, " + columns +
        ") VALUES(?1, ?2, (SELECT count(*) FROM checks WHERE row_id = ?1 AND checked_at = ?2), " +
        hc::placeholders(3) + ")";
    // NORMAL: a commit in WAL mode survives a crash of the program; only a power cut may
    // lose the last few, and the file stays consistent either way. The log is emptied after
    // each pass (checkpoint); the size limit caps what it keeps between.
    if (!db_.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                  "PRAGMA journal_size_limit=4194304;") ||
        !upgrade() || !latest_.prepare(db_, latest.c_str()) ||
        !extend_.prepare(db_,
                         "UPDATE latest_checks SET last_at = max(last_at, ?2), "
                         "repeats = repeats + 1 WHERE row_id = ?1") ||
        !start_run_.prepare(db_, start_run.c_str()) ||
        !close_run_.prepare(db_, close_run.c_str()) ||
        !add_row_.prepare(db_,
                          "INSERT INTO watched_rows(product_id, coupon_link) VALUES(?1, ?2) "
                          "ON CONFLICT DO NOTHING") ||
        !find_row_.prepare(db_,
                           "SELECT id FROM watched_rows WHERE product_id = ?1 AND "
                           "coupon_link = ?2") ||
        !prune_.prepare(db_,
                        "DELETE FROM checks WHERE checked_at < ?1 AND "
                        "coalesce(last_at, checked_at) < ?1") ||
        !prune_latest_.prepare(db_, "DELETE FROM latest_checks WHERE last_at < ?1") ||
        !prune_passes_.prepare(db_, "DELETE FROM passes WHERE ended_at < ?1") ||
        !add_pass_.prepare(db_, "INSERT INTO passes(ended_at) VALUES(?1)") ||
        !prune_rows_.prepare(db_,
                             "DELETE FROM watched_rows WHERE NOT EXISTS "
                             "(SELECT 1 FROM checks WHERE checks.row_id = watched_rows.id) AND "
                             "NOT EXISTS (SELECT 1 FROM latest_checks WHERE "
                             "latest_checks.row_id = watched_rows.id)") ||
        !keep_alert_.prepare(db_,
                             "INSERT OR REPLACE INTO alert_states(product_id, coupon_link, "
                             "coupon, failed, raised, low_raised) "
                             "VALUES(?1, ?2, ?3, ?4, ?5, ?6)") ||
        !forget_alert_.prepare(
            db_, "DELETE FROM alert_states WHERE product_id = ?1 AND coupon_link = ?2")) {
        // A message already set, such as upgrade's newer-version one, is kept; otherwise SQLite's
        // is taken. Closing then finalizes whichever statements were prepared before the failing
        // one.
        if (error_.empty()) fail();
        close();
        return false;
    }
    // Each statement is prepared once per open and reused by the methods below through bind, step
    // and reset.
    return true;
}

void HistoryStore::close() {
    // Every prepared statement is finalized before the connection closes. The cached ids go too,
    // since they belong to this file.
    for (SqliteStatement* s :
         {&latest_, &extend_, &start_run_, &close_run_, &add_row_, &find_row_, &prune_,
          &prune_latest_, &prune_passes_, &add_pass_, &prune_rows_, &keep_alert_, &forget_alert_}) {
        s->finalize();
    }
    row_ids_.clear();
    db_.close();
}

// Ends a failed transaction. The error is taken before ROLLBACK can replace SQLite's message, and
// the result is always false so callers can return it.
bool HistoryStore::rollback() {
    fail();
    db_.exec("ROLLBACK");
    // Rows added in the transaction are gone again.
    row_ids_.clear();
    return false;
}

int64_t HistoryStore::row_id(const std::string& product_id, const std::string& coupon_link) {
    // The zero byte keeps pairs apart: ("ab", "c") and ("a", "bc") give different keys.
    std::string key = product_id;
    key += '\0';
    key += coupon_link;
    if (const auto found = row_ids_.find(key); found != row_ids_.end()) return found->second;
    // ON CONFLICT DO NOTHING inserts a new pair and leaves an existing one alone, so the SELECT
    // that follows finds the id either way, inside the caller's transaction.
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
    // Only found ids are cached. A rollback, or a prune that deleted anything, clears the cache
    // because those ids may be gone.
    if (id >= 0) row_ids_.emplace(std::move(key), id);
    return id;
}

bool HistoryStore::add_check(const HistoryRecord& record, const std::string& product_id,
                             const std::string& coupon_link) {
    const int64_t row = row_id(product_id, coupon_link);
    if (row < 0) return false;
    // The new reading starts as a run of one check that ends where it begins.
    hc::Stored now = hc::stored(record);
    now.last_at = record.checked_at;
    now.repeats = 1;

    // Reads the row's current run: its start, its stored columns, and the title of the record
    // closed before it. The statement is reset before anything else runs, and a step error is only
    // acted on after the reset.
    latest_.bind(1, row);
    int rc = latest_.step();
    const bool has_run = rc == SQLITE_ROW;
    const int64_t run_start = has_run ? latest_.column_int(0) : 0;
    hc::Stored run = has_run ? hc::read(latest_, 1) : hc::Stored{};
    const bool has_closed = has_run && !latest_.column_is_null(kClosedTitleColumn);
    const std::string closed_title(has_closed ? latest_.column_text(kClosedTitleColumn) : "");
    latest_.reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;

    // An equal reading only lengthens the run. last_at moves forward, with max keeping it from
    // going back when the clock does, and repeats counts the check; nothing goes to checks.
    if (has_run && run.same_reading(now)) {
        extend_.bind(1, row);
        extend_.bind(2, record.checked_at);
        rc = extend_.step();
        extend_.reset();
        return rc == SQLITE_DONE;
    }
    if (has_run) {
        // The run moves to checks, its title left out when it is the record's before.
        const std::string title = run.texts[hs::kTitle];
        // A title equal to the one closed before is stored empty with the kTitleAsBefore flag.
        // keep_titles_of_survivors restores it before pruning can remove the earlier record that
        // kept it.
        if (has_closed && closed_title == title) {
            run.texts[hs::kTitle].clear();
            run.failed |= hs::kTitleAsBefore;
        }
        // The closing run is written to checks under the time it started.
        close_run_.bind(1, row);
        close_run_.bind(2, run_start);
        hc::bind(close_run_, 3, run);
        rc = close_run_.step();
        close_run_.reset();
        if (rc != SQLITE_DONE) return false;
        start_run_.bind(kClosedTitle, title);
    }
    // A failure here returns false, and apply then rolls back, so the closed run does not end up
    // in checks while also staying the latest.
    start_run_.bind(1, row);
    start_run_.bind(2, record.checked_at);
    hc::bind(start_run_, 3, now);
    rc = start_run_.step();
    start_run_.reset();
    return rc == SQLITE_DONE;
}

bool HistoryStore::apply(const std::vector<HistoryChange>& changes) {
    // Every change runs in one transaction, so one failing change undoes them all and the writer
    // can retry the whole list.
    if (!db_.is_open()) return false;
    if (!db_.exec("BEGIN IMMEDIATE")) return fail();
    for (const HistoryChange& change : changes) {
        const HistoryRecord& r = change.record;
        if (change.kind == HistoryChange::Kind::end_of_pass) {
            // An end of pass only records its time in passes; it has no row.
            add_pass_.bind(1, r.checked_at);
            const int rc = add_pass_.step();
            add_pass_.reset();
            if (rc != SQLITE_DONE) return rollback();
            continue;
        }
        // Keys arrive in GBK and are stored as UTF-8; read_alert_states converts them back.
        const std::string product_id = utf8_from_gbk(r.product_id);
        const std::string coupon_link = utf8_from_gbk(r.coupon_link);
        // A forget deletes only the row's alert state; its checks stay.
        if (change.kind == HistoryChange::Kind::forget) {
            forget_alert_.bind(1, product_id);
            forget_alert_.bind(2, coupon_link);
            const int rc = forget_alert_.step();
            forget_alert_.reset();
            if (rc != SQLITE_DONE) return rollback();
            continue;
        }
        if (!add_check(r, product_id, coupon_link)) return rollback();
        // A check without alert state leaves the row's stored state as it was.
        if (!change.alert) continue;
        keep_alert_.bind(1, product_id);
        keep_alert_.bind(2, coupon_link);
        // The coupon is stored as its enum's integer. read_alert_states reads 1 back as valid, 2
        // as gone and anything else as unknown.
        keep_alert_.bind(3, static_cast<int64_t>(change.alert->coupon));
        keep_alert_.bind(4, static_cast<int64_t>(change.alert->failed));
        keep_alert_.bind(5, static_cast<int64_t>(change.alert->raised ? 1 : 0));
        keep_alert_.bind(6, static_cast<int64_t>(change.alert->low_raised ? 1 : 0));
        const int rc = keep_alert_.step();
        keep_alert_.reset();
        if (rc != SQLITE_DONE) return rollback();
    }
    // A failed COMMIT is rolled back too, leaving the database as it was before the batch.
    if (!db_.exec("COMMIT")) return rollback();
    return true;
}

bool HistoryStore::checkpoint() {
    if (!db_.is_open()) return false;
    // TRUNCATE copies the log into the database and shortens the log file to zero bytes.
    return db_.exec("PRAGMA wal_checkpoint(TRUNCATE)") || fail();
}

bool HistoryStore::read_alert_states(std::vector<AlertRowRecord>& out) {
    // out is emptied first, so every false return leaves it empty.
    out.clear();
    if (!db_.is_open()) return false;
    SqliteStatement select;
    if (!select.prepare(db_,
                        "SELECT product_id, coupon_link, coupon, failed, raised, low_raised FROM "
                        "alert_states")) {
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
        // Clamping to 0 through 2^30 keeps any stored value inside an int: -5 reads as 0, and 2^40
        // as 1073741824.
        r.state.failed = static_cast<int>(std::clamp<int64_t>(select.column_int(3), 0, 1 << 30));
        r.state.raised = select.column_int(4) != 0;
        r.state.low_raised = select.column_int(5) != 0;
        out.push_back(std::move(r));
    }
    // A step error ends the loop early; the partial list is dropped rather than returned.
    if (rc != SQLITE_DONE) {
        out.clear();
        return fail();
    }
    return true;
}

bool HistoryStore::keep_titles_of_survivors(int64_t cutoff) {
    SqliteStatement rows, first, title, update;
    // rows lists each row with a record that pruning at cutoff deletes. first finds that row's
    // earliest record that stays, meaning its run ends at or after cutoff. title finds the latest
    // record before it whose title was stored, with flag bit 4 clear. update writes that title in
    // and clears the flag.
    if (!rows.prepare(db_,
                      "SELECT DISTINCT row_id FROM checks WHERE checked_at < ?1 AND "
                      "coalesce(last_at, checked_at) < ?1") ||
        !first.prepare(db_,
                       "SELECT checked_at, seq, failed FROM checks WHERE row_id = ?1 AND "
                       "coalesce(last_at, checked_at) >= ?2 ORDER BY checked_at, seq LIMIT 1") ||
        !title.prepare(db_,
                       "SELECT title FROM checks WHERE row_id = ?1 AND failed & 4 = 0 AND "
                       "(checked_at < ?2 OR (checked_at = ?2 AND seq < ?3)) "
                       "ORDER BY checked_at DESC, seq DESC LIMIT 1") ||
        !update.prepare(db_,
                        "UPDATE checks SET title = ?4, failed = failed & ~4 WHERE row_id = ?1 "
                        "AND checked_at = ?2 AND seq = ?3")) {
        // A failed prepare leaves error_ as it is; prune_before's rollback takes SQLite's message
        // then.
        return false;
    }
    rows.bind(1, cutoff);
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        const int64_t row = rows.column_int(0);
        first.bind(1, row);
        first.bind(2, cutoff);
        const bool found = first.step() == SQLITE_ROW;
        const int64_t at = found ? first.column_int(0) : 0;
        const int64_t seq = found ? first.column_int(1) : 0;
        const bool carried = found && (first.column_int(2) & hs::kTitleAsBefore) != 0;
        first.reset();
        // A row with no surviving record, or whose first survivor holds its own title, needs
        // nothing.
        if (!carried) continue;
        title.bind(1, row);
        title.bind(2, at);
        title.bind(3, seq);
        // When no earlier record kept a title, the survivor gets an empty one and loses the flag.
        const std::string text(title.step() == SQLITE_ROW ? title.column_text(0) : "");
        title.reset();
        update.bind(1, row);
        update.bind(2, at);
        update.bind(3, seq);
        update.bind(4, text);
        const int updated = update.step();
        update.reset();
        if (updated != SQLITE_DONE) return false;
    }
    // rc is SQLITE_DONE only when the rows query ran to its end.
    return rc == SQLITE_DONE;
}

int64_t HistoryStore::prune_before(int64_t cutoff) {
    if (!db_.is_open()) return -1;
    // Title repair, both deletions, the passes cleanup and the row cleanup share one transaction,
    // so a failure at any step leaves the file unchanged.
    if (!db_.exec("BEGIN IMMEDIATE")) {
        fail();
        return -1;
    }
    // The records that stay must not lean on a title that goes.
    if (!keep_titles_of_survivors(cutoff)) {
        rollback();
        return -1;
    }
    // Checks and latest runs are deleted in turn, and the second is skipped once the first fails.
    // sqlite3_changes64 gives the rows each statement deleted, and their sum is the result: 40
    // closed runs and 2 latest runs before cutoff return 42.
    int64_t deleted = 0;
    int rc = SQLITE_DONE;
    for (SqliteStatement* prune : {&prune_, &prune_latest_}) {
        if (rc != SQLITE_DONE) break;
        prune->bind(1, cutoff);
        rc = prune->step();
        prune->reset();
        deleted += sqlite3_changes64(db_.get());
    }
    if (rc == SQLITE_DONE) {
        // Passes that ended before cutoff go too, but they are not counted in the result.
        prune_passes_.bind(1, cutoff);
        rc = prune_passes_.step();
        prune_passes_.reset();
    }
    // A row whose runs are all gone goes too.
    const int rows_rc = rc == SQLITE_DONE && deleted > 0 ? prune_rows_.step() : SQLITE_DONE;
    // Reset runs whether or not prune_rows_ stepped; the row cleanup is skipped when nothing was
    // deleted.
    prune_rows_.reset();
    if (rc != SQLITE_DONE || rows_rc != SQLITE_DONE || !db_.exec("COMMIT")) {
        rollback();
        return -1;
    }
    // Deleted rows take their ids with them, so the cache refills from the database as rows are
    // met again.
    if (deleted > 0) row_ids_.clear();
    return deleted;
}

}  // namespace korvane
