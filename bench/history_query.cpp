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

RowCheckResult check_of(int row, int pass, int64_t at) {
    RowCheckResult r;
    r.row = row;
    auto& c = r.entry.cells;
    c[kColTitle] = gbk("夏季新款纯棉短袖T恤男士宽松百搭") + std::to_string(row);
    c[kColProductId] = product_of(row);
    c[kColSalesNow] = std::to_string(1234 + pass);
    c[kColSold] = std::to_string(pass);
    c[kColCouponLink] = link_of(row);
    c[kColClaimedNow] = std::to_string(2400 + pass / 2);
    c[kColRate] = "50";
    c[kColState] = pass % 500 < 480 ? gbk("状态正常") : gbk("优惠券不存在,或领光");
    r.checked_at = local_from_epoch(at);
    return r;
}

}  // namespace

int main() {
    const fs::path dir =
        fs::temp_directory_path() / ("km-bench-history-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = history_file_path(dir);

    auto t0 = Clock::now();
    {
        HistoryWriterOptions options;
        options.queue_capacity = 20000;
        options.retention_days = 100000;
        HistoryWriter writer(file, options);
        int64_t at = bench::kHistoryStart;
        for (int pass = 0; pass < kPasses; ++pass) {
            for (int row = 0; row < kRows; ++row)
                writer.record(check_of(row, pass, at++));
            if (pass % 100 == 99) writer.flush();  // keeps the queue below its bound
        }
        writer.close();
        std::printf("history: %llu records written in %.1f s, file %.1f MB\n",
                    static_cast<unsigned long long>(writer.written()), ms_since(t0) / 1000.0,
                    static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0));
    }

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
