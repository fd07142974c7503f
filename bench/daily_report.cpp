// The daily report over a history of 1,000,000 records (100 rows checked 10,000 times each,
// pass after pass, 11.6 days): reading the report of one whole day, as the report thread and
// --report do (goal: under 2 s, well inside the minute the report is due in), three runs
// each on a new connection, for the first and the last day of the history.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_common.h"
#include "history/history_writer.h"
#include "history_checks.h"
#include "report/daily_report_reader.h"
#include "text/local_time.h"

using namespace korvane;
namespace fs = std::filesystem;
using bench::Clock;
using bench::ms_since;

namespace {

constexpr int kRows = 100;
constexpr int kPasses = 10000;

}  // namespace

int main() {
    const fs::path dir = bench::written_history_dir("km-bench-report-", kRows, kPasses);
    const fs::path file = history_file_path(dir);

    const int64_t last_check = bench::kHistoryStart + int64_t{kRows} * kPasses - 1;
    const struct {
        const char* name;
        DateTime day;
    } days[] = {
        {"first day", local_from_epoch(bench::kHistoryStart)},
        {"last whole day", days_after(local_from_epoch(last_check), -1)},
    };
    int status = 0;
    for (const auto& d : days) {
        for (int run = 0; run < 3; ++run) {
            const auto t0 = Clock::now();
            const DailyReportRead read = read_daily_report(file, report_span_of_day(d.day));
            const double ms = ms_since(t0);
            if (!read.report) {
                std::printf("%s: %s\n", d.name, read.error.c_str());
                status = 1;
                break;
            }
            std::printf("%s %04d-%02d-%02d run %d: %.0f ms, %lld rows, %lld passes\n", d.name,
                        d.day.year, d.day.month, d.day.day, run + 1, ms,
                        static_cast<long long>(read.report->rows),
                        static_cast<long long>(read.report->passes));
        }
    }
    fs::remove_all(dir);
    return status;
}
