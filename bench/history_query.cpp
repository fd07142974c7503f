// The history at 1,000,000 records (100 rows checked 10,000 times each, pass after pass):
// the query of one row's history, which its window opens with (goal: well under 200 ms, the
// whole window with its chart), and the CSV export of one product's history (goal: under
// 100 ms); three runs each, every run on a new connection as the window and the command
// line make. The file is freshly written, so the system's file cache is warm.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "history/history_csv.h"
#include "history/history_reader.h"
#include "history/history_writer.h"
#include "history_checks.h"
#include "text/code_page.h"
#include "text/local_time.h"

using namespace korvane;
namespace fs = std::filesystem;
using bench::Clock;
using bench::link_of;
using bench::ms_since;
using bench::product_of;

namespace {

constexpr int kRows = 100;
constexpr int kPasses = 10000;

}  // namespace

int main() {
    const fs::path dir = bench::written_history_dir("km-bench-history-", kRows, kPasses);
    const fs::path file = history_file_path(dir);
    auto t0 = Clock::now();

    const int row = kRows / 2;
    std::printf(
        "one row's history (%d of %d records), open + query (goal: under 200 ms with the "
        "chart):\n",
        kPasses, kRows * kPasses);
    for (int run = 1; run <= 3; ++run) {
        t0 = Clock::now();
        HistoryReader reader;
        std::vector<HistoryRecord> records;
        const bool ok =
            reader.open(file) && reader.row_history(product_of(row), link_of(row), records);
        std::printf("  run %d: %7.2f ms, %zu records%s\n", run, ms_since(t0), records.size(),
                    ok ? "" : " (failed)");
    }

    std::printf("one product's history to CSV (goal: under 100 ms):\n");
    for (int run = 1; run <= 3; ++run) {
        const fs::path csv = dir / "product.csv";
        t0 = Clock::now();
        const HistoryExport result = export_history_csv(file, csv, product_of(row));
        std::printf("  run %d: %7.2f ms, %lld records, %.2f MB%s\n", run, ms_since(t0),
                    static_cast<long long>(result.records),
                    static_cast<double>(fs::file_size(csv)) / (1024.0 * 1024.0),
                    result.ok ? "" : " (failed)");
    }
    fs::remove_all(dir);
    return 0;
}
