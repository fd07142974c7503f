// The daily report of a span, read from the history file on a connection of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "alerts/daily_report.h"
#include "report/daily_report_builder.h"

namespace korvane {

struct DailyReportRead {
    std::optional<DailyReport> report;
    std::string error;  // UTF-8, when there is no report
};

// No history file yet is a report of nothing checked.
DailyReportRead read_daily_report(const std::filesystem::path& history_file,
                                  const ReportSpan& span);

}  // namespace korvane
