// The window while an add waits on a marketplace host that accepts connections and never
// answers: a 1 ms timer on the window's thread measures the gaps between its events, and the
// time from a click on "取消" until the add buttons are enabled again is taken over many
// runs. Goals on a 2-core machine: longest gap under 50 ms; cancel under 100 ms.
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/add_runner.h"
#include "app/main_window.h"
#include "bench_common.h"
#include "probes/hosts.h"
#include "support/loopback_server.h"
#include "support/qt/event_loop_gaps.h"

using namespace korvane;
namespace fs = std::filesystem;
using bench::Clock;
using bench::ms_since;

namespace {

constexpr int kCancels = 50;

template <class W>
W* named(MainWindow& window, const char* name) {
    return window.findChild<W*>(QString::fromUtf8(name));
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    test::LoopbackServer server([](const test::RecordedRequest&) {
        return test::Reply::failing(test::Fault::never_reply);
    });
    if (!server.running()) {
        std::fprintf(stderr, "add_responsiveness: no loopback server\n");
        return 1;
    }
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    set_market_hosts({at, at, at, at, at, at});
    const fs::path dir = fs::temp_directory_path() / ("km-bench-add-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    int status = 0;
    {
        MainWindow window(dir);
        window.run_creation_sequence();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return 1;
        auto* add = named<QPushButton>(window, "按钮1");
        auto* cancel = named<QPushButton>(window, "取消按钮");
        named<QLineEdit>(window, "编辑框2")->setText(QStringLiteral("https://x/item.htm?id=1"));
        named<QLineEdit>(window, "编辑框3")->setText(QStringLiteral("https://x/?activityId=1"));

        // The timer's own rhythm on an idle loop, for comparison.
        test::EventLoopGaps gaps;
        gaps.measure_for(std::chrono::milliseconds(500));
        const double idle_longest = gaps.longest_ms();
        const double idle_p99 = gaps.percentile_ms(99);

        // One add left waiting for two seconds.
        const size_t before = server.request_count();
        QTest::mouseClick(add, Qt::LeftButton);
        gaps.measure_for(std::chrono::milliseconds(2000));
        const bool waited = window.adds().busy() && server.request_count() > before;
        const double add_longest = gaps.longest_ms();
        const double add_p99 = gaps.percentile_ms(99);
        const size_t add_ticks = gaps.ticks();

        // Cancel, again and again, each once the request is on the wire.
        std::vector<double> cancels;
        QTest::mouseClick(cancel, Qt::LeftButton);
        for (int i = 0; i < kCancels; ++i) {
            const size_t sent = server.request_count();
            QTest::mouseClick(add, Qt::LeftButton);
            if (!server.wait_for_requests(sent + 1, std::chrono::seconds(10))) break;
            QTest::qWait(5);
            const Clock::time_point clicked = Clock::now();
            QTest::mouseClick(cancel, Qt::LeftButton);
            while (!add->isEnabled() && ms_since(clicked) < 5000)
                QApplication::processEvents();
            cancels.push_back(ms_since(clicked));
        }
        std::sort(cancels.begin(), cancels.end());
        const double cancel_median = cancels.empty() ? 0 : cancels[cancels.size() / 2];
        const double cancel_longest = cancels.empty() ? 0 : cancels.back();

        std::printf("add against a host that never answers (window, offscreen, loopback)\n");
        std::printf("  idle UI timer     longest gap %.2f ms, p99 %.2f ms\n", idle_longest,
                    idle_p99);
        std::printf(
            "  during the add    %zu ticks in 2 s, longest gap %.2f ms, p99 %.2f ms"
            "  (goal longest < 50 ms: %s)\n",
            add_ticks, add_longest, add_p99, add_longest < 50 ? "met" : "missed");
        std::printf(
            "  cancel to buttons %zu runs, median %.3f ms, longest %.3f ms"
            "  (goal < 100 ms: %s)\n",
            cancels.size(), cancel_median, cancel_longest, cancel_longest < 100 ? "met" : "missed");
        if (!waited || cancels.size() != kCancels) status = 1;
    }
    fs::remove_all(dir);
    set_market_hosts(default_market_hosts());
    return status;
}
