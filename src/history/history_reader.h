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

    // Every run, or every run of one product ID, oldest first (runs starting in the same
    // second row by row, each row's in the order they were recorded), texts as stored.
    bool visit(const std::optional<Text>& product_id,
               const std::function<void(const StoredCheck&)>& visit);

    // SQLite's message for the last failure, UTF-8.
    const std::string& error() const { return error_; }

  private:
    bool fail();

    SqliteDb db_;
    SqliteStatement by_row_;
    SqliteStatement by_product_;
    SqliteStatement all_;
    bool blank_ = false;  // open, but no table written yet
    std::string error_;
};

}  // namespace korvane
