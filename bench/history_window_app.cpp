// The history window on a history of 1,000,000 checks, in three layouts: 10,000 rows checked
// 100 times each, 100 rows checked 10,000 times each, and 10 rows checked 100,000 times each
// (a row checked every two minutes for half a year). Measured from constructing the window until it
// shows its chart and list and has painted them (goal: under 200 ms), three runs each, each on a
// new window. The file is written through the history's own store in large transactions, then read
// with a warm file cache, as a window opened during a session finds it.
#include <unistd.h>

#include <QApplication>
#include <QChartView>
#include <QEventLoop>
#include <QPixmap>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/history_window.h"
#include "bench_common.h"
#include "history/history_store.h"
#include "history_checks.h"
#include "text/code_page.h"

using namespace korvane;
namespace fs = std::filesystem;
using bench::Clock;
using bench::link_of;
using bench::ms_since;
using bench::product_of;

namespace {

constexpr int64_t kTotal = 1000000;
constexpr size_t kBatch = 100000;

bool write_history(const fs::path& file, int rows, int passes) {
    HistoryStore store;
    if (!store.open(file)) {
        std::printf("cannot open %s: %s\n", file.c_str(), store.error().c_str());
        return false;
    }
    std::vector<HistoryChange> batch;
    batch.reserve(kBatch);
    int64_t at = bench::kHistoryStart;
    for (int pass = 0; pass < passes; ++pass) {
        for (int row = 0; row < rows; ++row) {
            batch.push_back(HistoryChange::check(bench::record_of(row, pass, at)));
            if (batch.size() == kBatch) {
                if (!store.apply(batch)) return false;
                batch.clear();
            }
        }
        at += 60;
    }
    return batch.empty() || store.apply(batch);
}

void run_layout(const fs::path& dir, int rows, int passes) {
    const fs::path data_dir = dir / (std::to_string(rows) + "x" + std::to_string(passes));
    fs::create_directories(data_dir);
    const fs::path file = history_file_path(data_dir);
    auto t0 = Clock::now();
    if (!write_history(file, rows, passes)) {
        std::printf("writing the history failed\n");
        return;
    }
    std::printf("%d rows x %d checks: %lld records written in %.1f s, file %.1f MB\n", rows, passes,
                static_cast<long long>(kTotal), ms_since(t0) / 1000.0,
                static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0));

    const int row = rows / 2;
    const HistoryWindowRow target{product_of(row), link_of(row), gbk("夏季新款纯棉短袖T恤"), "1234",
                                  "2400"};
    for (int run = 1; run <= 3; ++run) {
        t0 = Clock::now();
        auto* window = new HistoryWindow(data_dir, target);
        window->show();
        QCoreApplication::processEvents();  // the first paint, still "reading"
        const double shown = ms_since(t0);
        if (window->status() == HistoryWindow::Status::reading) {
            QEventLoop loop;
            QObject::connect(window, &HistoryWindow::history_shown, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const double read = ms_since(t0);
        // The chart lays its series out in posted events; then everything is painted.
        QCoreApplication::processEvents();
        const QPixmap picture = window->grab();
        const double painted = ms_since(t0);
        auto* chart = window->findChild<QChartView*>(QString::fromUtf8("历史图表"));
        auto* list = window->findChild<QTableView*>(QString::fromUtf8("检测列表"));
        std::printf(
            "  run %d: window up %6.1f ms | history read and chart built %6.1f ms | chart and "
            "list painted %6.1f ms (goal < 200) | %d checks listed, chart %s\n",
            run, shown, read, painted, list ? list->model()->rowCount() : -1,
            chart && chart->isVisible() ? "shown" : "NOT SHOWN");
        delete window;
        QCoreApplication::processEvents();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const fs::path dir =
        fs::temp_directory_path() / ("km-bench-history-window-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    run_layout(dir, 10000, 100);
    run_layout(dir, 100, 10000);
    run_layout(dir, 10, 100000);
    fs::remove_all(dir);
    return 0;
}
