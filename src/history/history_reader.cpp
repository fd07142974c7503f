// Queries of the history database.
#include "history/history_reader.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "history/history_columns.h"
#include "history/history_schema.h"
#include "text/code_page.h"

namespace korvane {
namespace {

namespace hs = history_schema;

// Result columns: checked_at, product_id, coupon_link, the record's columns, row_id.
constexpr int kFirstColumn = 3;
// The first three result columns are checked_at, product_id and coupon_link, and the nine record
// columns follow from column 3, so row_id is column 12; seq comes after it and is only used for
// sorting.
constexpr int kRowIdColumn = kFirstColumn + static_cast<int>(hs::kColumnNames.size());

// The stored check; its title is empty when it is the row's record before's (title_as_before).
StoredCheck stored_check(const SqliteStatement& s, bool* title_as_before) {
    // The text fields are views into the statement's current row, which StoredCheck says hold only
    // for the visit; callers that keep a record convert or copy the texts before the next step.
    StoredCheck c;
    c.checked_at = s.column_int(0);
    c.product_id = s.column_text(1);
    c.coupon_link = s.column_text(2);
    const history_columns::Views v = history_columns::views(s, kFirstColumn);
    c.title = v.texts[hs::kTitle];
    c.sales_now = v.texts[hs::kSalesNow];
    c.sold = v.texts[hs::kSold];
    c.claimed_now = v.texts[hs::kClaimedNow];
    c.rate = v.texts[hs::kRate];
    c.state = v.texts[hs::kState];
    c.item_failed = v.item_failed;
    c.coupon_failed = v.coupon_failed;
    // A version 0 select gives last_at as 0, so a run of one gets checked_at here: checked_at 1000
    // and last_at 0 give 1000.
    c.last_checked_at = std::max(v.last_at, c.checked_at);
    // A repeats of 0 or less still counts as one check.
    c.checks = std::max<int64_t>(v.repeats, 1);
    *title_as_before = v.title_as_before;
    return c;
}

// A row's title and state repeat from run to run: convert each distinct text once.
class GbkCache {
  public:
    // Only the last text is remembered, so a run of titles A, A, B converts twice. A later title
    // that differs from the one just before it is converted again, and the returned reference
    // changes on the next call with different text.
    const Text& operator()(std::string_view utf8) {
        if (!valid_ || utf8 != utf8_) {
            utf8_.assign(utf8);
            gbk_ = gbk_from_utf8(utf8);
            valid_ = true;
        }
        return gbk_;
    }

  private:
    bool valid_ = false;
    std::string utf8_;
    Text gbk_;
};

// The runs that match `where`, oldest first (or newest first): the closed ones and each row's
// latest (which sorts after the closed runs of its second). A file of the first layout has
// checks only, each a run of one.
std::string select_runs(int64_t version, const std::string& where, bool newest_first = false) {
    // One SELECT over `table` joined to watched_rows; `seq` is the tiebreak between a row's runs
    // that start in the same second.
    const auto arm = [&](const char* table, const char* seq, const std::string& columns) {
        return std::string("SELECT c.checked_at, r.product_id, r.coupon_link, ") + columns +
               ", c.row_id AS row_id, " + seq + " AS seq FROM " + table +
               " AS c JOIN watched_rows AS r ON r.id = c.row_id" + where;
    };
    // Column 1 is checked_at; ties are broken by row, then by seq.
    const std::string order =
        newest_first ? " ORDER BY 1 DESC, row_id, seq DESC" : " ORDER BY 1, row_id, seq";
    // A version 0 file has no last_at or repeats columns and no latest_checks table. Constants 0
    // and 1 fill those places, so every layout gives the same column positions.
    if (version == 0) {
        std::string columns;
        for (const char* name : hs::kColumnNames) {
            if (!columns.empty()) columns += ", ";
            // This compares pointers, which match because both sides come from kColumnNames.
            columns += name == hs::kColumnNames[hs::kLastAt]    ? std::string("0")
                       : name == hs::kColumnNames[hs::kRepeats] ? std::string("1")
                                                                : "c." + std::string(name);
        }
        return arm("checks", "c.seq", columns) + order;
    }
    const std::string columns = history_columns::list("c.");
    // The latest run's seq is the largest 64-bit integer, so it sorts after the row's closed runs
    // that start in the same second.
    return arm("checks", "c.seq", columns) + " UNION ALL " +
           arm("latest_checks", "9223372036854775807", columns) + order;
}

}  // namespace

// Returns false so that callers can end with `return fail()` or `rc == SQLITE_DONE || fail()`.
bool HistoryReader::fail() {
    error_ = db_.error();
    return false;
}

bool HistoryReader::open(const std::filesystem::path& file) {
    // Closing first finalizes the statements of any earlier file and clears blank_ before the new
    // one is read.
    close();
    error_.clear();
    if (!db_.open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)) return fail();
    // SQLite retries a locked database for up to 2000 ms before it reports busy.
    sqlite3_busy_timeout(db_.get(), 2000);
    int64_t version = -1;
    {
        SqliteStatement v;
        if (v.prepare(db_, "PRAGMA user_version") && v.step() == SQLITE_ROW) {
            version = v.column_int(0);
        }
    }
    // A newer layout gets a message of its own, because SQLite raised no error. close() leaves
    // error_ alone, so the reason is still there after the failed open.
    if (version < 0 || version > hs::kVersion) {
        if (version > hs::kVersion) {
            error_ = "the file was written by a newer version of the program (layout " +
                     std::to_string(version) + ")";
        } else {
            fail();
        }
        close();
        return false;
    }
    // A file the writer has just made holds no table yet: a history with nothing in it.
    {
        SqliteStatement tables;
        // A file with no tables sets blank_ and prepares nothing. Every query checks blank_ before
        // is_prepared, so it returns empty (or 0 passes) instead of failing.
        if (tables.prepare(db_, "SELECT count(*) FROM sqlite_master") &&
            tables.step() == SQLITE_ROW && tables.column_int(0) == 0) {
            blank_ = true;
            return true;
        }
    }
    // ?1 and ?2 are bound as UTF-8 text, the form the file stores.
    const std::string one_row = " WHERE r.product_id = ?1 AND r.coupon_link = ?2";
    // The window is half-open: ?3 is included and ?4 is not.
    const std::string by_row =
        select_runs(version, one_row + " AND c.checked_at >= ?3 AND c.checked_at < ?4");
    const std::string by_row_before =
        select_runs(version, one_row + " AND c.checked_at < ?3", /*newest_first=*/true);
    // The title a row's first run from ?3 carries when it kept the one before (only closed
    // runs leave their title out).
    const std::string title_before =
        "SELECT c.title FROM checks AS c JOIN watched_rows AS r ON r.id = c.row_id" + one_row +
        " AND c.checked_at < ?3 AND (c.failed & " + std::to_string(hs::kTitleAsBefore) +
        ") = 0 ORDER BY c.checked_at DESC, c.seq DESC LIMIT 1";
    const std::string by_product = select_runs(version, " WHERE r.product_id = ?1");
    const std::string all = select_runs(version, "");
    // A run stands for its checks from its first to its last; a row's run that began before
    // `from` and reached into the span is its last one that began before it.
    const char* const rows_between =
        version == 0
            ? "SELECT r.product_id, r.coupon_link FROM watched_rows AS r WHERE EXISTS (SELECT 1 "
              "FROM checks AS c WHERE c.row_id = r.id AND c.checked_at >= ?1 AND c.checked_at < "
              "?2) ORDER BY r.id"
            : "SELECT r.product_id, r.coupon_link FROM watched_rows AS r WHERE EXISTS (SELECT 1 "
              "FROM checks AS c WHERE c.row_id = r.id AND c.checked_at >= ?1 AND c.checked_at < "
              "?2) OR EXISTS (SELECT 1 FROM latest_checks AS l WHERE l.row_id = r.id AND "
              "l.checked_at < ?2 AND l.last_at >= ?1) OR coalesce((SELECT coalesce(c.last_at, "
              "c.checked_at) FROM checks AS c WHERE c.row_id = r.id AND c.checked_at < ?1 ORDER "
              "BY c.checked_at DESC, c.seq DESC LIMIT 1), -1) >= ?1 ORDER BY r.id";
    // In the current layouts a row qualifies in one of three ways. A closed run began in [?1, ?2).
    // Its latest run began before ?2 and lasted to ?1 or later. Or its newest closed run before ?1
    // ended (last_at, else checked_at) at ?1 or later. For example, with from=100 and to=200, a
    // closed run from 50 to 150 is the newest before 100 and reaches 150 ≥ 100, so its row is
    // listed.
    if (!rows_between_.prepare(db_, rows_between)) {
        fail();
        close();
        return false;
    }
    // Only layout 3 has the passes table. For older files passes_ stays unprepared, and
    // passes_between returns -1.
    if (version >= 3 &&
        !passes_.prepare(db_,
                         "SELECT count(*) FROM passes WHERE ended_at >= ?1 AND ended_at < ?2")) {
        fail();
        close();
        return false;
    }
    // Any statement that fails to prepare closes the reader, so it is never left partly open.
    if (!by_row_.prepare(db_, by_row.c_str()) ||
        !by_row_before_.prepare(db_, by_row_before.c_str()) ||
        !title_before_.prepare(db_, title_before.c_str()) ||
        !by_product_.prepare(db_, by_product.c_str()) || !all_.prepare(db_, all.c_str())) {
        fail();
        close();
        return false;
    }
    return true;
}

// error_ is kept so that a failed open can still be explained after this.
void HistoryReader::close() {
    blank_ = false;
    by_row_.finalize();
    by_row_before_.finalize();
    title_before_.finalize();
    by_product_.finalize();
    all_.finalize();
    passes_.finalize();
    rows_between_.finalize();
    db_.close();
}

bool HistoryReader::rows_checked_between(int64_t from, int64_t to,
                                         std::vector<std::pair<Text, Text>>& out) {
    out.clear();
    if (blank_) return true;
    if (!rows_between_.is_prepared()) return false;
    rows_between_.bind(1, from);
    rows_between_.bind(2, to);
    int rc;
    while ((rc = rows_between_.step()) == SQLITE_ROW) {
        out.emplace_back(gbk_from_utf8(rows_between_.column_text(0)),
                         gbk_from_utf8(rows_between_.column_text(1)));
    }
    // The reset lets the next call bind new bounds, and it happens on both success and failure.
    rows_between_.reset();
    return rc == SQLITE_DONE || fail();
}

int64_t HistoryReader::passes_between(int64_t from, int64_t to) {
    if (blank_) return 0;
    if (!passes_.is_prepared()) return -1;
    passes_.bind(1, from);
    passes_.bind(2, to);
    // Both a missing result row and a step error give -1.
    const int64_t count = passes_.step() == SQLITE_ROW ? passes_.column_int(0) : -1;
    if (count < 0) fail();
    passes_.reset();
    return count;
}

bool HistoryReader::row_history(const Text& product_id, const Text& coupon_link,
                                std::vector<HistoryRecord>& out) {
    // The full int64 range includes every run of the row.
    return row_history_between(product_id, coupon_link, std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max(), out);
}

bool HistoryReader::title_before(const std::string& product_id, const std::string& coupon_link,
                                 int64_t before, std::string& title) {
    // The title is empty when there is no earlier closed run that stores one. latest_checks is not
    // searched, because it never leaves its title out.
    title.clear();
    title_before_.bind(1, product_id);
    title_before_.bind(2, coupon_link);
    title_before_.bind(3, before);
    const int rc = title_before_.step();
    if (rc == SQLITE_ROW) title.assign(title_before_.column_text(0));
    title_before_.reset();
    // A missing row (SQLITE_DONE) is not an error.
    return rc == SQLITE_ROW || rc == SQLITE_DONE || fail();
}

bool HistoryReader::row_history_between(const Text& product_id, const Text& coupon_link,
                                        int64_t start, int64_t end,
                                        std::vector<HistoryRecord>& out) {
    // The output is cleared first, so a blank file gives an empty history.
    out.clear();
    if (blank_) return true;
    if (!by_row_.is_prepared()) return false;
    const std::string product = utf8_from_gbk(product_id);
    const std::string link = utf8_from_gbk(coupon_link);
    by_row_.bind(1, product);
    by_row_.bind(2, link);
    by_row_.bind(3, start);
    by_row_.bind(4, end);
    GbkCache title, state;
    std::string carried;  // the title of the record before
    bool carried_known = false;
    bool ok = true;
    int rc = SQLITE_DONE;
    while (ok && (rc = by_row_.step()) == SQLITE_ROW) {
        bool as_before = false;
        StoredCheck c = stored_check(by_row_, &as_before);
        // A closed run with kTitleAsBefore set stores an empty title. After the first record read,
        // the carried title is the previous record's. For example, in a window starting at 1000
        // whose first run carries its title, the title comes from the last closed run before 1000
        // that stored one.
        if (as_before) {
            // Only the first run read follows one that was not read: look its title up.
            if (!carried_known) ok = title_before(product, link, start, carried);
            c.title = carried;
        } else {
            carried.assign(c.title);
        }
        // This is set after any first record, so the lookup runs at most once per call.
        carried_known = true;
        HistoryRecord r;
        r.checked_at = c.checked_at;
        r.last_checked_at = c.last_checked_at;
        r.checks = c.checks;
        r.product_id = product_id;
        r.coupon_link = coupon_link;
        // The assignment copies the cached GBK text into the record.
        r.title = title(c.title);
        r.sales_now = gbk_from_utf8(c.sales_now);
        r.sold = gbk_from_utf8(c.sold);
        r.claimed_now = gbk_from_utf8(c.claimed_now);
        r.rate = gbk_from_utf8(c.rate);
        r.state = state(c.state);
        r.item_failed = c.item_failed;
        r.coupon_failed = c.coupon_failed;
        out.push_back(std::move(r));
    }
    // A failed title lookup has already set ok to false and error_, so only a failed step is
    // reported here.
    if (ok && rc != SQLITE_DONE) ok = fail();
    by_row_.reset();
    // On failure the caller never sees a partial history.
    if (!ok) out.clear();
    return ok;
}

bool HistoryReader::row_runs_before(const Text& product_id, const Text& coupon_link, int64_t before,
                                    const std::function<bool(const StoredCheck&)>& visit) {
    if (blank_) return true;
    if (!by_row_before_.is_prepared()) return false;
    by_row_before_.bind(1, utf8_from_gbk(product_id));
    by_row_before_.bind(2, utf8_from_gbk(coupon_link));
    by_row_before_.bind(3, before);
    int rc;
    while ((rc = by_row_before_.step()) == SQLITE_ROW) {
        bool as_before = false;
        // A visitor that returns false ends the walk early, which counts as success. The title
        // flag is ignored, so those runs keep the empty title the header describes.
        if (!visit(stored_check(by_row_before_, &as_before))) {
            rc = SQLITE_DONE;
            break;
        }
    }
    if (rc != SQLITE_DONE) fail();
    by_row_before_.reset();
    return rc == SQLITE_DONE;
}

bool HistoryReader::visit(const std::optional<Text>& product_id,
                          const std::function<void(const StoredCheck&)>& visit) {
    if (blank_) return true;
    // all_ has no parameters; only by_product_ takes the product ID.
    SqliteStatement& query = product_id ? by_product_ : all_;
    if (!query.is_prepared()) return false;
    if (product_id) query.bind(1, utf8_from_gbk(*product_id));
    // Each row's last title, for its records that carry it.
    std::unordered_map<int64_t, std::string> titles;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        bool as_before = false;
        StoredCheck c = stored_check(query, &as_before);
        // The map is keyed by row_id because runs of different rows are interleaved by time. If a
        // row's first run in the result carries its title, it gets an empty one.
        std::string& title = titles[query.column_int(kRowIdColumn)];
        if (!as_before) title.assign(c.title);
        // The view points into the map's string, which stays valid while visit runs.
        c.title = title;
        visit(c);
    }
    if (rc != SQLITE_DONE) fail();
    query.reset();
    return rc == SQLITE_DONE;
}

}  // namespace korvane
