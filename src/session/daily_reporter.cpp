// The daily report's thread.
#include "session/daily_reporter.h"

#include "report/daily_report_reader.h"
#include "text/local_time.h"

namespace korvane {

// schedule_ calls now(), which reads options_; options_ is declared earlier and is already set.
// thread_ is started last.
DailyReporter::DailyReporter(std::filesystem::path history_file,
                             std::function<std::optional<int>()> report_minute,
                             std::function<void(const AlertEvent&)> on_report,
                             DailyReporterOptions options)
    : history_file_(std::move(history_file)),
      report_minute_(std::move(report_minute)),
      on_report_(std::move(on_report)),
      options_(std::move(options)),
      schedule_(now()),
      thread_([this] { run(); }) {}

DailyReporter::~DailyReporter() {
    {
        // stopping_ is set under the lock so the thread cannot miss it between testing the
        // predicate and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // join waits for a report being read or handed on to finish.
    thread_.join();
}

int64_t DailyReporter::now() const {
    return options_.now ? options_.now() : epoch_now();
}

void DailyReporter::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The lock guards only stopping_, so it is not held while the history is read.
        lock.unlock();
        const int64_t at = now();
        // The report minute is read on every tick, so a changed setting applies from the next
        // tick.
        if (const std::optional<ReportSpan> span = schedule_.due(at, report_minute_())) {
            DailyReportRead read = read_daily_report(history_file_, *span);
            if (read.report && on_report_) {
                on_report_(daily_report_event(std::move(*read.report), local_from_epoch(at)));
            } else if (!read.report && options_.on_error) {
                options_.on_error(read.error);
            }
        }
        lock.lock();
        // Sleeps for one tick, or wakes at once when the destructor sets stopping_.
        wake_.wait_for(lock, options_.tick, [&] { return stopping_; });
    }
}

}  // namespace korvane
