// The history's one write connection: opening (WAL, schema), appending batches, pruning.
// Used by the writer thread only; readers open connections of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "alerts/alert_row_state.h"
#include "history/history_record.h"
#include "history/sqlite_handle.h"

namespace korvane {

// One change the writer makes: a check (with what the alerts now know of its row), the
// forgetting of a row's alert state once the row has left the table, or the end of a pass.
struct HistoryChange {
    enum class Kind { check, forget, end_of_pass };
    Kind kind = Kind::check;
    HistoryRecord record;  // for a forget, only product_id and coupon_link count
    std::optional<AlertRowState> alert;

    static HistoryChange check(HistoryRecord record, std::optional<AlertRowState> alert = {}) {
        return {Kind::check, std::move(record), alert};
    }
    static HistoryChange forget_row(const RowKey& row) {
        HistoryChange change;
        change.kind = Kind::forget;
        change.record.product_id = row.product_id;
        change.record.coupon_link = row.coupon_link;
        return change;
    }
    // The record's checked_at is when the pass ended.
    static HistoryChange pass_ended(int64_t at) {
        HistoryChange change;
        change.kind = Kind::end_of_pass;
        change.record.checked_at = at;
        return change;
    }
};

// The store's file opens in the current layout: a new file is made in it, an older one is
// upgraded in place (history_schema's steps), a newer one is refused.

class HistoryStore {
  public:
    // Opens the file, creating it and its tables when missing and upgrading an older layout.
    // False (error() says why) when it cannot be opened, is not a database, is damaged,
    // cannot be written or was written by a newer version of the program.
    bool open(const std::filesystem::path& file, int busy_timeout_ms = 5000);
    void close();
    bool is_open() const { return db_.is_open(); }

    // All changes in one transaction, in order; nothing is kept when it fails. A check that
    // reads the same as its row's latest run extends that run. Ends of passes change nothing
    // here.
    bool apply(const std::vector<HistoryChange>& changes);
    // Moves the write-ahead log into the file and empties it; false when that failed.
    bool checkpoint();
    // The alert states kept; false (error() says why) when they cannot be read.
    bool read_alert_states(std::vector<AlertRowRecord>& out);
    // Deletes the runs whose last check was before `cutoff` (epoch seconds); how many, or -1.
    int64_t prune_before(int64_t cutoff);

    // SQLite's message for the last failure, UTF-8.
    const std::string& error() const { return error_; }

  private:
    bool fail();
    // Brings the file to history_schema::kVersion; false when it cannot.
    bool upgrade();
    // Records one check: extends the row's latest run, or closes it and starts a new one.
    bool add_check(const HistoryRecord& record, const std::string& product_id,
                   const std::string& coupon_link);
    // Gives each row's first record that pruning at `cutoff` leaves the title it carries from
    // a record that goes.
    bool keep_titles_of_survivors(int64_t cutoff);
    // The watched_rows id of a product ID and coupon link (UTF-8), added when new; -1 on error.
    int64_t row_id(const std::string& product_id, const std::string& coupon_link);
    bool rollback();

    SqliteDb db_;
    SqliteStatement latest_;
    SqliteStatement extend_;
    SqliteStatement start_run_;
    SqliteStatement close_run_;
    SqliteStatement add_row_;
    SqliteStatement find_row_;
    SqliteStatement prune_;
    SqliteStatement prune_latest_;
    SqliteStatement prune_passes_;
    SqliteStatement add_pass_;
    SqliteStatement prune_rows_;
    SqliteStatement keep_alert_;
    SqliteStatement forget_alert_;
    // Ids of rows met so far, keyed by product ID, a zero byte and coupon link.
    std::unordered_map<std::string, int64_t> row_ids_;
    std::string error_;
};

}  // namespace korvane
