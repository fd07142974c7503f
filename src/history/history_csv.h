// The check history exported as a CSV file (UTF-8 with a byte-order mark) with the columns
// checked_at (ISO 8601 with the local offset), product_id, title, sales_now, sold,
// claimed_now, rate, state, failed (the page the check could not read: item, coupon or
// item+coupon; its figures are the earlier ones), last_checked_at and checks; one line per run
// of equal checks (from checked_at to last_checked_at, `checks` of them), oldest first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "history/history_record.h"
#include "text/text.h"

namespace korvane {

struct HistoryExport {
    bool ok = false;
    int64_t records = 0;  // data lines written
    Text error;           // what went wrong (GBK), when not ok
};

// Every check in the history file, or every check of one product ID. The history can be
// large, so the file is streamed (to a temporary file renamed into place at the end: an
// export that fails leaves no partial file). No history file yet gives just the header.
HistoryExport export_history_csv(const std::filesystem::path& history_file,
                                 const std::filesystem::path& csv_file,
                                 const std::optional<Text>& product_id = std::nullopt);

// Checks already read (a row's history window), written the same way.
HistoryExport export_records_csv(const std::vector<HistoryRecord>& records,
                                 const std::filesystem::path& csv_file);

}  // namespace korvane
