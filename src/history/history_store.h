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

// One change the writer makes: a check (with what the alerts now know of its row), or the
// forgetting of a row's alert state once the row has left the table.
struct HistoryChange {
    HistoryRecord record;  // for a forget, only product_id and coupon_link count
    bool forget = false;
    std::optional<AlertRowState> alert;

    static HistoryChange check(HistoryRecord record, std::optional<AlertRowState> alert = {}) {
        return {std::move(record), false, alert};
    }
    static HistoryChange forget_row(const RowKey& row) {
        HistoryChange change;
        change.record.product_id = row.product_id;
        change.record.coupon_link = row.coupon_link;
        change.forget = true;
        return change;
    }
};

class HistoryStore {
  public:
    // Opens the file, creating it and its table when missing. False (error() says why) when
    // it cannot be opened, is not a database, is damaged or cannot be written.
    bool open(const std::filesystem::path& file, int busy_timeout_ms = 5000);
    void close();
    bool is_open() const { return db_.is_open(); }

    // All changes in one transaction, in order; nothing is kept when it fails.
    bool apply(const std::vector<HistoryChange>& changes);
    // The alert states kept; false (error() says why) when they cannot be read.
    bool read_alert_states(std::vector<AlertRowRecord>& out);
    // Deletes the records checked before `cutoff` (epoch seconds); how many, or -1.
    int64_t prune_before(int64_t cutoff);

    // SQLite's message for the last failure, UTF-8.
    const std::string& error() const { return error_; }

  private:
    bool fail();
    // The watched_rows id of a product ID and coupon link (UTF-8), added when new; -1 on error.
    int64_t row_id(const std::string& product_id, const std::string& coupon_link);
    bool rollback();

    SqliteDb db_;
    SqliteStatement insert_;
    SqliteStatement add_row_;
    SqliteStatement find_row_;
    SqliteStatement prune_;
    SqliteStatement prune_rows_;
    SqliteStatement keep_alert_;
    SqliteStatement forget_alert_;
    // Ids of rows met so far, keyed by product ID, a zero byte and coupon link.
    std::unordered_map<std::string, int64_t> row_ids_;
    std::string error_;
};

}  // namespace korvane
