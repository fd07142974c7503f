// The monitor checking 1,000 rows of the window's table against a loopback marketplace with
// no pauses, while a 1 ms timer on the user-interface thread measures how long that thread
// is kept from its events. Goals on a 2-core machine: p99 gap under 16 ms, longest under 50 ms.
#include <unistd.h>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/qt_watch_table.h"
#include "monitor/monitor_cycle.h"
#include "probes/endpoints.h"
#include "probes/hosts.h"
#include "support/loopback_server.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

using namespace korvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 1000;

// Milliseconds from a to b as a fraction, negative if b is earlier; used for both the timer gaps
// and the length of the pass.
double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Item pages with sales from the ID; every tenth coupon is gone.
test::Reply marketplace(const test::RecordedRequest& r) {
    // The tail is the text after the last '=' anywhere in the target, and is empty when there is
    // none; both branches below read it.
    const size_t eq = r.target.rfind('=');
    const std::string tail = eq == std::string::npos ? "" : r.target.substr(eq + 1);
    // Sales are 1000 plus the tail's value modulo 500: a tail of 600000000007 gives 1007, and a
    // tail atoll cannot read counts as 0, giving 1000.
    if (r.target.rfind("/cache/wdetail/", 0) == 0) {
        return test::Reply::ok("{\"ret\":[\"SUCCESS::调用成功\"],\"data\":{\"sales\":\"月销" +
                               std::to_string(1000 + std::atoll(tail.c_str()) % 500) + "笔\"}}");
    }
    // A coupon request gets the gone page only when its tail ends in the digit 0; every other
    // request, including one that matches neither branch, gets the page with 60 left and 40
    // claimed.
    if (r.target.find("activityId=") != std::string::npos && !tail.empty() && tail.back() == '0') {
        return test::Reply::ok("<title>店铺优惠券</title><p>该优惠券不存在或者已经过期</p>");
    }
    return test::Reply::ok(
        "<title>店铺优惠券</title><p>剩余 <span class=\"rest\">60</span> 张，已领 "
        "<span class=\"count\">40</span> 张</p>");
}

// Builds the rows in memory and saves them as the list file the window reads in its creation
// sequence; returns whether the save reported success.
bool write_rows(const fs::path& file) {
    MemoryWatchTable table;
    std::vector<WatchEntry> entries;
    for (int i = 0; i < kRows; ++i) {
        WatchEntry e;
        e.cells[kColQq] = std::to_string(10000 + i);
        e.cells[kColTitle] = gbk("夏季新款纯棉短袖T恤") + std::to_string(i);
        e.cells[kColProductId] = std::to_string(600000000000LL + i);
        e.cells[kColSalesAtAdd] = "1000";
        e.cells[kColSalesNow] = "1000";
        e.cells[kColSold] = "0";
        // The seller ID's last digit picks the gone coupons.
        e.cells[kColCouponLink] =
            coupon_page_url(std::to_string(900000 + i), std::to_string(3300000 + i));
        e.cells[kColCouponTotal] = "100";
        e.cells[kColClaimedAtAdd] = "40";
        e.cells[kColClaimedNow] = "40";
        e.cells[kColState] = gbk("未检测");
        entries.push_back(std::move(e));
    }
    table.append_rows(std::move(entries));
    return save_list_file(table, file).ok();
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    test::LoopbackServer server(marketplace);
    if (!server.running()) {
        std::fprintf(stderr, "monitor_rows: no loopback server\n");
        return 1;
    }
    // All six market hosts point at the loopback server; main puts the defaults back at its normal
    // end.
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    set_market_hosts({at, at, at, at, at, at});

    const fs::path dir =
        fs::temp_directory_path() / ("km-bench-monitor-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!write_rows(dir / kListFileName)) {
        std::fprintf(stderr, "monitor_rows: cannot write the list file\n");
        return 1;
    }

    int status = 0;
    {
        MainWindow window(dir);
        window.run_creation_sequence();
        window.show();
        // Up to twenty event turns of at most 10 ms each, with a 10 ms sleep after each, let the
        // window settle before the row count is read; the results are checked against that count.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            ::usleep(10000);
        }
        const int rows = window.watch_table().row_count();

        window.controller().set_pauses(0, [](int32_t) { return 60000; });
        std::atomic<int> checked{0};
        QEventLoop loop;
        MonitorSetup& setup = window.controller().monitor().setup();
        // The counter is atomic, so no increment is lost whichever thread runs the callback.
        setup.on_row_checked = [&checked](int) { checked.fetch_add(1); };
        setup.on_pass_done = [&loop] {
            // The quit is queued to the loop, so it runs on a later turn of that loop, not inside
            // the pass-done callback.
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        };

        std::vector<double> gaps;
        // Room for 200,000 gaps is more than the 120,000 one-millisecond ticks the timeout allows,
        // which keeps reallocation out of the tick handler, where it would show up as a gap.
        gaps.reserve(200000);
        Clock::time_point last = Clock::now();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        // Each tick records the time since the previous one; setting last again before each phase
        // keeps the first gap from including time outside that phase.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            gaps.push_back(ms_between(last, now));
            last = now;
        });
        // A pass that never ends must not hang the benchmark.
        bool timed_out = false;
        // After 120 s the pass loop is ended anyway, and timed_out makes the exit status 1.
        QTimer::singleShot(120000, &loop, [&] {
            timed_out = true;
            loop.quit();
        });

        // The timer's own rhythm on an idle loop, for comparison.
        QEventLoop idle;
        QTimer::singleShot(300, &idle, [&idle] { idle.quit(); });
        last = Clock::now();
        ticker.start();
        idle.exec();
        // Sorting puts the longest idle gap last; the gaps are then cleared, so the figures below
        // hold only ticks from the monitored pass.
        std::sort(gaps.begin(), gaps.end());
        const size_t idle_ticks = gaps.size();
        const double idle_longest = gaps.empty() ? 0.0 : gaps.back();
        gaps.clear();

        const auto t0 = Clock::now();
        last = t0;
        window.start_monitoring();
        loop.exec();
        const auto t1 = Clock::now();
        // The ticker stops before monitoring does, so the cost of stopping is left out of the
        // gaps.
        ticker.stop();
        window.stop_monitoring();

        const double seconds = ms_between(t0, t1) / 1000.0;
        const int done = checked.load();
        int green = 0;
        int red = 0;
        // Rows are tallied from each State cell: valid counts as green, gone as red, and any other
        // state counts as neither.
        for (int row = 0; row < rows; ++row) {
            const RowState state = row_state(window.watch_table().get_cell(row, kColState));
            green += state == RowState::valid;
            red += state == RowState::gone;
        }
        std::sort(gaps.begin(), gaps.end());
        const double longest = gaps.empty() ? 0.0 : gaps.back();
        // The p99 is read from the sorted gaps by index: with 10,000 gaps it is gaps[9900].
        const double p99 = gaps.empty() ? 0.0 : gaps[gaps.size() * 99 / 100];
        // Counts every gap above 16 ms, not just those past the 99th percentile.
        const auto over = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 16; });

        std::printf("monitor over %d rows (window table, offscreen, loopback, no pauses)\n", rows);
        std::printf("  rows checked      %d in %.2f s  ->  %.0f rows/s%s\n", done, seconds,
                    seconds > 0 ? done / seconds : 0.0, timed_out ? "  (TIMED OUT)" : "");
        std::printf("  requests served   %zu\n", server.request_count());
        std::printf("  rows coloured     %d green, %d red\n", green, red);
        std::printf("  row 1 cells       sales now %s, sold %s, claimed %s, rate %s\n",
                    window.watch_table().get_cell(1, kColSalesNow).c_str(),
                    window.watch_table().get_cell(1, kColSold).c_str(),
                    window.watch_table().get_cell(1, kColClaimedNow).c_str(),
                    window.watch_table().get_cell(1, kColRate).c_str());
        std::printf("  idle UI timer     %zu ticks in 300 ms, longest gap %.2f ms\n", idle_ticks,
                    idle_longest);
        std::printf("  UI timer ticks    %zu, gaps over 16 ms: %ld\n", gaps.size(),
                    static_cast<long>(over));
        std::printf("  p99 UI gap        %.2f ms  (goal < 16 ms: %s)\n", p99,
                    p99 < 16.0 ? "met" : "missed");
        std::printf("  longest UI stall  %.2f ms  (goal < 50 ms: %s)\n", longest,
                    longest < 50.0 ? "met" : "missed");
        // Only a timeout, or a checked count that differs from the table's row count, fails the
        // run; a missed timing goal is printed but leaves the status as it is.
        if (timed_out || done != rows) status = 1;
    }
    fs::remove_all(dir);
    set_market_hosts(default_market_hosts());
    return status;
}
