// One whole pass of the window's monitor, then stopped: when it returns, what the pass posted
// to the window's thread (saves, notices, events) has run.
#pragma once

#include <QApplication>
#include <QTest>
#include <atomic>

#include "app/main_window.h"
#include "app/qt_event_pump.h"
#include "monitor/monitor_cycle.h"

namespace korvane::test {

// False when the pass did not end within the limit.
inline bool run_one_monitor_pass(MainWindow& window, int limit_ms = 20000) {
    std::atomic<bool> done = false;
    window.monitor().setup().on_pass_done = [&done] { done = true; };
    window.start_monitoring();
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, limit_ms);
    window.stop_monitoring();
    QtEventPump events;
    window.monitor().shut_down(events);
    window.monitor().setup().on_pass_done = nullptr;
    QApplication::processEvents();
    return ended;
}

}  // namespace korvane::test
