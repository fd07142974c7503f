// Makes the daily report when it is due (daily_report_schedule.h) on a thread of its own,
// reading the history on a connection of its own, and hands it on as an alert.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "alerts/alert_event.h"
#include "report/daily_report_schedule.h"

namespace korvane {

struct DailyReporterOptions {
    // Epoch seconds; the system clock when empty.
    std::function<int64_t()> now;
    // How often the report time is looked at: the setting may change, the clock may jump.
    std::chrono::milliseconds tick{20000};
    // A due report that could not be read from the history (SQLite's message, UTF-8).
    std::function<void(const std::string&)> on_error;
};

class DailyReporter {
  public:
    // `report_minute` is read at each tick (日报时间); `on_report` gets the report's event
    // on the reporter's thread. Report times before the start are never due.
    DailyReporter(std::filesystem::path history_file,
                  std::function<std::optional<int>()> report_minute,
                  std::function<void(const AlertEvent&)> on_report,
                  DailyReporterOptions options = {});
    ~DailyReporter();
    DailyReporter(const DailyReporter&) = delete;
    DailyReporter& operator=(const DailyReporter&) = delete;

  private:
    void run();
    int64_t now() const;

    const std::filesystem::path history_file_;
    const std::function<std::optional<int>()> report_minute_;
    const std::function<void(const AlertEvent&)> on_report_;
    const DailyReporterOptions options_;
    DailyReportSchedule schedule_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace korvane
