// Start-up with 10,000 rows in the list file: from the start of main to the window painted
// with its table, as a user starting the program waits for it. Goal: under 0.5 s.
#include <unistd.h>
#include <QApplication>
#include <QEvent>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/main_window.h"
#include "app/qt_watch_table.h"
#include "app/watch_table_view.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

using namespace korvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The row count main expects the window's table to report after loading; any other count sets
// status 1.
constexpr int kRows = 10000;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool write_rows(const fs::path& file) {
    MemoryWatchTable table;
    std::vector<WatchEntry> entries;
    for (int i = 0; i < kRows; ++i) {
        WatchEntry e;
        e.cells[kColQq] = std::to_string(100000 + i);
        e.cells[kColTitle] = gbk("夏季新款纯棉短袖T恤男士宽松百搭") + std::to_string(i);
        e.cells[kColProductId] = std::to_string(520000000000LL + i);
        e.cells[kColSalesAtAdd] = "1234";
        e.cells[kColSalesNow] = "1300";
        e.cells[kColSold] = "66";
        e.cells[kColCouponLink] =
            "http://shop.m.taobao.com/shop/coupon.htm?activityId=" + std::to_string(900000 + i) +
            "&sellerId=2000000";
        e.cells[kColCouponTotal] = "10000";
        e.cells[kColClaimedAtAdd] = "2400";
        e.cells[kColClaimedNow] = "2500";
        e.cells[kColRate] = "2.6";
        // Every tenth row, starting with row 0, is marked gone and the rest valid.
        e.cells[kColState] = i % 10 == 0 ? state_gone() : state_valid();
        e.cells[kColCheckTime] = gbk("2026年12月11日14时5分");
        entries.push_back(std::move(e));
    }
    table.append_rows(std::move(entries));
    // Returns whether saving the list file reported success; if not, main stops with status 1.
    return save_list_file(table, file).ok();
}

// Notes when the table's viewport has finished a paint.
class PaintWatch final : public QObject {
  public:
    // Counts each paint event reaching the watched object and passes it on through the base
    // filter, so the view still paints.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
    int paints = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Taken first in main, so the preparing figure covers setting the platform variable and
    // writing the list file.
    const Clock::time_point start = Clock::now();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // The list file is written before the clock that counts starts again.
    const fs::path dir =
        fs::temp_directory_path() / ("km-bench-startup-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!write_rows(dir / kListFileName)) {
        std::fprintf(stderr, "startup: cannot write the list file\n");
        return 1;
    }
    const double preparing = ms_between(start, Clock::now());

    const Clock::time_point t0 = Clock::now();
    QApplication app(argc, argv);
    const Clock::time_point t_app = Clock::now();
    int status = 0;
    {
        MainWindow window(dir);
        const Clock::time_point t_built = Clock::now();
        window.run_creation_sequence();
        const Clock::time_point t_loaded = Clock::now();
        PaintWatch watch;
        // The filter goes on the table's viewport before show, so the first paint of the rows is
        // counted.
        window.watch_table_view().viewport()->installEventFilter(&watch);
        window.show();
        // A window that is never exposed sets status 1, but the run still goes on to report its
        // times.
        if (!QTest::qWaitForWindowExposed(&window)) status = 1;
        // Events are pumped in turns of at most 5 ms until the viewport's first paint, giving up
        // 10 s after t0.
        while (watch.paints == 0 && ms_between(t0, Clock::now()) < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        // The paint event has been delivered; the next turn finishes it.
        QApplication::processEvents();
        const Clock::time_point t_painted = Clock::now();

        // The total starts at t0, before the toolkit exists, so it includes toolkit start-up,
        // window construction, the creation sequence and painting.
        const double total = ms_between(t0, t_painted);
        std::printf("start-up with %d rows (offscreen; list file written first in %.0f ms)\n",
                    window.watch_table().row_count(), preparing);
        std::printf("  toolkit            %6.1f ms\n", ms_between(t0, t_app));
        std::printf("  window built       %6.1f ms\n", ms_between(t_app, t_built));
        std::printf("  creation sequence  %6.1f ms  (settings, view, list file)\n",
                    ms_between(t_built, t_loaded));
        std::printf("  shown and painted  %6.1f ms\n", ms_between(t_loaded, t_painted));
        std::printf("  total              %6.1f ms  (goal < 500 ms: %s)\n", total,
                    total < 500.0 ? "met" : "missed");
        // The run fails on a wrong row count, on no paint seen, or on a total of 500 ms or more.
        if (window.watch_table().row_count() != kRows || watch.paints == 0 || total >= 500.0) {
            status = 1;
        }
    }
    fs::remove_all(dir);
    return status;
}
