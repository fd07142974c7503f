// What recording checks costs the thread that records them (the window's or the monitor's):
// 1,000 checks handed to a running history writer, three runs. Goal: under 5 ms in total.
// The time the writer thread then needs to put them on disk is printed beside it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "history/history_writer.h"
#include "text/code_page.h"
#include "text/local_time.h"

using namespace korvane;
namespace fs = std::filesystem;
using bench::Clock;
using bench::ms_since;

namespace {

// A row after a check, with a Chinese title and state and a realistic coupon link.
RowCheckResult sample_check(int i, int64_t at) {
    RowCheckResult r;
    r.row = i % 1000;
    auto& c = r.entry.cells;
    c[kColQq] = std::to_string(100000 + i);
    c[kColTitle] = gbk("夏季新款纯棉短袖T恤男士宽松百搭") + std::to_string(i % 1000);
    c[kColProductId] = std::to_string(520000000000LL + i % 1000);
    c[kColSalesAtAdd] = "1234";
    c[kColSalesNow] = std::to_string(1234 + i);
    c[kColSold] = std::to_string(i);
    c[kColCouponLink] =
        "http://shop.m.taobao.com/shop/coupon.htm?activityId=" + std::to_string(900000 + i % 1000) +
        "&sellerId=2000000";
    c[kColCouponTotal] = "10000";
    c[kColClaimedAtAdd] = "2400";
    c[kColClaimedNow] = std::to_string(2400 + i);
    c[kColRate] = "66.5";
    c[kColState] = gbk("状态正常");
    r.checked_at = local_from_epoch(at);
    c[kColCheckTime] = text_from_datetime(r.checked_at);
    return r;
}

}  // namespace

int main() {
    constexpr int kChecks = 1000;
    const fs::path dir =
        fs::temp_directory_path() / ("km-bench-record-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<RowCheckResult> checks;
    for (int i = 0; i < kChecks; ++i)
        checks.push_back(sample_check(i, 1797055500 + i));

    std::printf("history: record %d checks on the calling thread (goal: under 5 ms in total)\n",
                kChecks);
    for (int run = 1; run <= 3; ++run) {
        HistoryWriter writer(dir / ("history-" + std::to_string(run) + ".sqlite3"));
        // The writer is long open in the program: let it finish opening first.
        writer.record(checks[0]);
        writer.flush();

        const auto t0 = Clock::now();
        for (const RowCheckResult& c : checks)
            writer.record(c);
        const double record_ms = ms_since(t0);
        const auto t1 = Clock::now();
        writer.flush();
        const double flush_ms = ms_since(t1);
        std::printf(
            "  run %d: record %6.3f ms (%.2f us each); writer thread on disk after %6.2f ms;"
            " written %llu, dropped %llu\n",
            run, record_ms, record_ms * 1000.0 / kChecks, flush_ms,
            static_cast<unsigned long long>(writer.written()),
            static_cast<unsigned long long>(writer.dropped()));
    }
    fs::remove_all(dir);
    return 0;
}
