// The watch table's view at 100,000 rows: each keystroke of a search, each choice of the state
// filter and each header click timed to the repainted window; then the monitor checking
// 1,000 rows with no pauses while the view is filtered and sorted, with a 1 ms timer on the
// window's thread measuring how long that thread is kept from its events.
// Goals on a 2-core machine: under 100 ms per keystroke or click; monitor run with the filter
// active: longest event-loop gap under 50 ms.
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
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
#include "app/watch_table_proxy.h"
#include "app/watch_table_view.h"
#include "bench_common.h"
#include "monitor/monitor_cycle.h"
#include "probes/endpoints.h"
#include "probes/hosts.h"
#include "support/loopback_server.h"
#include "support/qt/event_loop_gaps.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

using namespace korvane;
namespace fs = std::filesystem;
using bench::Clock;
using bench::ms_since;

namespace {

const char* const kTitles[] = {"夏季新款纯棉短袖T恤男士宽松百搭", "苹果数据线快充加长2米",
                               "冬季加厚羽绒服女中长款", "儿童保温杯316不锈钢",
                               "无线蓝牙耳机降噪运动型"};

// Builds the same row for the same index, so every run measures the same table. For i = 0 the
// number cell is "1", the QQ cell 100000, the product ID 520000000000, the sold cell 0 % 700 - 50
// = -50, and the coupon link ends in sellerId=3300000.
WatchEntry sample_row(int i, const std::string& port) {
    WatchEntry e;
    e.cells[kColNumber] = std::to_string(i + 1);
    e.cells[kColQq] = std::to_string(100000 + (i * 7919) % 900000);
    e.cells[kColTitle] = gbk(kTitles[i % 5]) + std::to_string(i);
    e.cells[kColProductId] = std::to_string(520000000000LL + (i * 104729LL) % 1000000007LL);
    e.cells[kColSalesAtAdd] = std::to_string(1000 + i % 500);
    e.cells[kColSalesNow] = std::to_string((i * 37) % 20000);
    e.cells[kColSold] = std::to_string((i * 13) % 700 - 50);
    e.cells[kColCouponLink] = "http://127.0.0.1:" + port +
                              "/shop/coupon.htm?activityId=" + std::to_string(900000 + i) +
                              "&sellerId=" + std::to_string(3300000 + i);
    e.cells[kColCouponTotal] = "10000";
    e.cells[kColClaimedAtAdd] = "40";
    e.cells[kColClaimedNow] = std::to_string(40 + i % 3000);
    e.cells[kColRate] = text_from_float(static_cast<float>(i % 1000) / 7.0f);
    // The state advances every three rows, so rows 0 to 2 take the first state, rows 3 to 5 the
    // second, and the pattern repeats every twelve rows.
    const Text* states[] = {&state_valid(), &state_gone(), &state_failed(), &state_unchecked()};
    e.cells[kColState] = *states[(i / 3) % 4];
    // The day runs only from 1 to 28 and the month from 1 to 12, so every generated date exists in
    // every month.
    e.cells[kColCheckTime] = text_from_datetime(
        {2026, 1 + i % 12, 1 + i % 28, (i / 7) % 24, (i / 11) % 60, (i / 13) % 60});
    return e;
}

// Item pages with sales; every tenth coupon (by seller ID) is gone.
test::Reply marketplace(const test::RecordedRequest& r) {
    // The tail is the text after the last '=' in the target. On a coupon link that is the sellerId
    // value.
    const size_t eq = r.target.rfind('=');
    const std::string tail = eq == std::string::npos ? "" : r.target.substr(eq + 1);
    // For item pages, std::atoll of a non-numeric tail yields 0, so the sales figure falls back to
    // 1000.
    if (r.target.rfind("/cache/wdetail/", 0) == 0) {
        return test::Reply::ok("{\"data\":{\"sales\":\"月销" +
                               std::to_string(1000 + std::atoll(tail.c_str()) % 500) + "笔\"}}");
    }
    // Seller IDs are 3300000 + i, so the tail ends in '0' exactly when i % 10 == 0, and one row in
    // ten reads as gone.
    if (!tail.empty() && tail.back() == '0') {
        return test::Reply::ok("<title>店铺优惠券</title><p>该优惠券不存在或者已经过期</p>");
    }
    return test::Reply::ok("<title>店铺优惠券</title><span class=\"count\">40</span>");
}

struct Timings {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double longest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    // With an even count this takes the upper middle value: for four samples it returns the sorted
    // element at index 2.
    double median() const {
        if (ms.empty()) return 0;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

// Runs `step`, then lets the window repaint: the time a user waits for the answer.
template <class Step>
double timed(MainWindow& w, Step step) {
    const auto t0 = Clock::now();
    step();
    // Repaints synchronously, then drains the queued events, so the measured time covers the model
    // update and the painting together.
    w.watch_table_view().viewport()->repaint();
    QApplication::processEvents();
    return ms_since(t0);
}

void click_header(MainWindow& w, int column) {
    QHeaderView* header = w.watch_table_view().horizontalHeader();
    // Clicks the middle of the column's section in header-viewport coordinates, and vertically at
    // half the header height.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

void report(const char* what, const Timings& t) {
    std::printf("  %-34s median %6.1f ms, longest %6.1f ms  (goal < 100 ms: %s)\n", what,
                t.median(), t.longest(), t.longest() < 100.0 ? "met" : "missed");
}

bool filter_and_sort(const fs::path& dir) {
    constexpr int kRows = 100000;
    MainWindow w(dir);
    w.run_creation_sequence();
    std::vector<WatchEntry> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back(sample_row(i, "8080"));
    w.watch_table().append_rows(std::move(rows));
    w.show();
    // Returns false if the window is never exposed, so no timings are taken against an unshown
    // view.
    if (!QTest::qWaitForWindowExposed(&w)) return false;
    QApplication::processEvents();
    std::printf("view over %d rows (offscreen)\n", w.watch_table().row_count());

    auto* search = w.findChild<QLineEdit*>(QString::fromUtf8("搜索框"));
    auto* states = w.findChild<QComboBox*>(QString::fromUtf8("状态筛选"));
    Timings typing;
    int shown_after_typing = 0;
    // Each query is typed one character at a time, with each keystroke timed separately.
    for (const char* query : {"纯棉短袖T恤", "shop.m", "5200004", "zzz"}) {
        search->setFocus();
        for (const QChar ch : QString::fromUtf8(query)) {
            typing.add(timed(w, [&] {
                QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
            }));
        }
        // Records the row count after the first query whose result is non-zero; a query showing 0
        // rows leaves it for the next query.
        if (shown_after_typing == 0) shown_after_typing = w.view_model().rowCount();
        // The three backspaces are timed. The clear that follows is not timed, so each query
        // starts from an empty box.
        for (int i = 0; i < 3; ++i)
            typing.add(timed(w, [&] { QTest::keyClick(search, Qt::Key_Backspace); }));
        search->clear();
    }
    std::printf("  search \"纯棉短袖T恤\" shows %d rows\n", shown_after_typing);
    report("keystroke in the search box", typing);

    Timings choosing;
    // Walks the filter choices 1 to 4 and ends back on index 0, which assumes the combo box holds
    // at least five entries.
    for (int i : {1, 2, 3, 4, 0})
        choosing.add(timed(w, [&] { states->setCurrentIndex(i); }));
    report("choice of the state filter", choosing);

    Timings sorting;
    for (const int column : {kColSalesNow, kColCheckTime, kColTitle, kColProductId}) {
        const QString title = w.view_model().headerData(column, Qt::Horizontal).toString();
        std::printf("  sort by %-12s", title.toUtf8().constData());
        // Three clicks on the same header, matching the report label: sort, reverse, off.
        for (int click = 0; click < 3; ++click) {
            sorting.add(timed(w, [&] { click_header(w, column); }));
            std::printf(" %6.1f", sorting.ms.back());
        }
        std::printf(" ms\n");
    }
    report("header click (sort, reverse, off)", sorting);

    Timings combined;
    // The filter and the sort are set up before timing starts, so only the keystrokes on top of
    // them are measured.
    states->setCurrentIndex(1);
    click_header(w, kColSalesNow);
    search->setFocus();
    for (const QChar ch : QString::fromUtf8("T恤9")) {
        combined.add(timed(w, [&] {
            QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }));
    }
    report("keystroke, sorted and state-filtered", combined);
    return typing.longest() < 100 && choosing.longest() < 100 && sorting.longest() < 100 &&
           combined.longest() < 100;
}

bool monitor_with_filter(const fs::path& dir) {
    constexpr int kRows = 1000;
    test::LoopbackServer server(marketplace);
    if (!server.running()) return false;
    const std::string port = std::to_string(server.port());
    const std::string at = "127.0.0.1:" + port;
    set_market_hosts({at, at, at, at, at, at});
    {
        MemoryWatchTable table;
        std::vector<WatchEntry> entries;
        for (int i = 0; i < kRows; ++i)
            entries.push_back(sample_row(i, port));
        table.append_rows(std::move(entries));
        if (!save_list_file(table, dir / kListFileName).ok()) return false;
    }
    bool met = false;
    {
        MainWindow w(dir);
        w.run_creation_sequence();
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) return false;
        // The view filtered by text and state and sorted by the column every check writes.
        w.findChild<QLineEdit*>(QString::fromUtf8("搜索框"))->setText(QString::fromUtf8("T恤"));
        w.findChild<QComboBox*>(QString::fromUtf8("状态筛选"))->setCurrentIndex(1);
        click_header(w, kColCheckTime);
        QApplication::processEvents();
        const int shown_before = w.view_model().rowCount();

        // Clears the pauses so the monitor checks rows back to back.
        w.controller().set_pauses(0, [](int32_t) { return 60000; });
        // The counter is atomic so that it holds no matter which thread runs on_row_checked.
        std::atomic<int> checked{0};
        QEventLoop loop;
        MonitorSetup& setup = w.controller().monitor().setup();
        setup.on_row_checked = [&checked](int) { checked.fetch_add(1); };
        // The quit is posted with a queued connection, so it runs on the loop's thread even if the
        // pass ends on another thread.
        setup.on_pass_done = [&loop] {
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        };
        bool timed_out = false;
        // After 120 s the loop is stopped and the run is marked as failed, so a stalled pass
        // cannot hang the benchmark.
        QTimer::singleShot(120000, &loop, [&] {
            timed_out = true;
            loop.quit();
        });
        test::EventLoopGaps gaps;
        const auto t0 = Clock::now();
        // The gap measurement brackets only the monitoring run, not the window setup.
        gaps.start();
        w.start_monitoring();
        loop.exec();
        gaps.stop();
        const double seconds = ms_since(t0) / 1000.0;
        w.stop_monitoring();
        std::printf(
            "monitor over %d rows, view filtered (\"T恤\", 状态正常) and sorted by check "
            "time\n",
            kRows);
        std::printf("  rows checked      %d in %.2f s%s; rows shown %d before, %d after\n",
                    checked.load(), seconds, timed_out ? "  (TIMED OUT)" : "", shown_before,
                    w.view_model().rowCount());
        std::printf("  p99 UI gap        %.2f ms\n", gaps.percentile_ms(99));
        std::printf("  longest UI stall  %.2f ms  (goal < 50 ms: %s)\n", gaps.longest_ms(),
                    gaps.longest_ms() < 50.0 ? "met" : "missed");
        // The run passes only if there is no timeout, exactly kRows rows were checked, and the
        // longest stall stays under 50 ms.
        met = !timed_out && checked.load() == kRows && gaps.longest_ms() < 50.0;
    }
    // Restores the default hosts after the window has been destroyed, so later code no longer
    // reaches the loopback server.
    set_market_hosts(default_market_hosts());
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller has already chosen one.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The process ID in the directory name keeps concurrent runs apart. The remove_all on the next
    // line clears anything left behind by an earlier run with the same ID.
    const fs::path dir =
        fs::temp_directory_path() / ("km-bench-view-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    const bool views = filter_and_sort(dir / "a");
    const bool monitor = monitor_with_filter(dir / "b");
    fs::remove_all(dir);
    // Exits 0 only when both measurements meet their goals.
    return views && monitor ? 0 : 1;
}
