// One run of a row's checks that read the same, as the history keeps it: a single check is a
// run of one.
#pragma once

#include <cstdint>
#include <filesystem>

#include "text/text.h"

namespace korvane {

struct HistoryRecord {
    int64_t checked_at = 0;       // seconds since the epoch, of the run's first check
    int64_t last_checked_at = 0;  // of its last check; 0 or checked_at for a run of one
    int64_t checks = 1;           // checks in the run
    // The row's cells after the check, as GBK text.
    Text product_id;
    Text coupon_link;
    Text title;
    Text sales_now;
    Text sold;
    Text claimed_now;
    Text rate;
    Text state;
    // A failed page kept the previous figures: sales ones for the item page, claimed ones for
    // the coupon page. A chart should not show those as fresh readings.
    bool item_failed = false;
    bool coupon_failed = false;

    int64_t last_at() const { return last_checked_at > checked_at ? last_checked_at : checked_at; }
};

// "history.sqlite3" in the data directory.
std::filesystem::path history_file_path(const std::filesystem::path& data_dir);

}  // namespace korvane
