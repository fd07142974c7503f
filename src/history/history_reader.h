// Reading the history on a connection of its own (one per thread; never the writer's): the
// runs of checks of one table row for its history window, and every run for the exports.
// Reads see what the writer has committed and never wait for it; a file the writer has not
// upgraded yet reads too, each of its checks a run of one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history_record.h"
#include "history/sqlite_handle.h"
#include "text/text.h"

namespace korvane {

// One run of checks as stored: texts in UTF-8, valid for the duration of the visit.
struct StoredCheck {
    int64_t checked_at = 0;       // the run's first check
    int64_t last_checked_at = 0;  // its last (checked_at for a run of one)
    int64_t checks = 1;
    std::string_view product_id;
    std::string_view coupon_link;
    std::string_view title;
    std::string_view sales_now;
    std::string_view sold;
    std::string_view claimed_now;
    std::string_view rate;
    std::string_view state;
    bool item_failed = false;
    bool coupon_failed = false;
};

class HistoryReader {
  public:
    // Opens an existing history read-only. False (error() says why) when there is none yet,
    // or it is not a readable history.
    bool open(const std::filesystem::path& file);
    void close();

    // Every run of the row with this product ID and coupon link, oldest first (runs starting
    // in the same second in the order they were recorded). False on a read error.
    bool row_history(const Text& product_id, const Text& coupon_link,
                     std::vector<HistoryRecord>& out);
    // The same for the runs that began in [start, end), epoch seconds.
    bool row_history_between(const Text& product_id, const Text& coupon_link, int64_t start,
                             int64_t end, std::vector<HistoryRecord>& out);
    // The row's runs that began before `before`, newest first, until `visit` returns false.
    // A run whose title is the one before it has an empty title here. False on a read error.
    bool row_runs_before(const Text& product_id, const Text& coupon_link, int64_t before,
                         const std::function<bool(const StoredCheck&)>& visit);

    // Every run, or every run of one product ID, oldest first (runs starting in the same
    // second row by row, each row's in the order they were recorded), texts as stored.
    bool visit(const std::optional<Text>& product_id,
               const std::function<void(const StoredCheck&)>& visit);

    // The rows (product ID, coupon link) with a check in [from, to), epoch seconds, in the
    // order they were first recorded. False on a read error.
    bool rows_checked_between(int64_t from, int64_t to, std::vector<std::pair<Text, Text>>& out);

    // The passes that ended in [from, to) (epoch seconds); -1 when the file does not count
    // passes (an older layout) or on a read error.
    int64_t passes_between(int64_t from, int64_t to);

    // SQLite's message for the last failure, UTF-8.
    const std::string& error() const { return error_; }

  private:
    bool fail();
    // The last title a closed run of the row that began before `before` stored (empty if none).
    bool title_before(const std::string& product_id, const std::string& coupon_link, int64_t before,
                      std::string& title);

    SqliteDb db_;
    SqliteStatement by_row_;
    SqliteStatement by_row_before_;
    SqliteStatement title_before_;
    SqliteStatement by_product_;
    SqliteStatement all_;
    SqliteStatement passes_;  // unprepared for a file without the table
    SqliteStatement rows_between_;
    bool blank_ = false;  // open, but no table written yet
    std::string error_;
};

}  // namespace korvane
