// One whole pass of the window's monitor, then stopped: when it returns, what the pass posted
// to the window's thread (saves, notices, events) has run.
#pragma once

#include <QApplication>
#include <QTest>
#include <atomic>

#include "app/main_window.h"
#include "app/qt_event_pump.h"
#include "control/monitor_controller.h"

namespace korvane::test {

// False when the pass did not end within the limit.
inline bool run_one_monitor_pass(MainWindow& window, int limit_ms = 20000) {
    struct PassEnd final : ControllerObserver {
        void pass_done() override { done = true; }
        std::atomic<bool> done = false;
    } pass;
    MonitorController& control = window.controller();
    control.add_observer(&pass);
    window.start_monitoring();
    const bool ended = QTest::qWaitFor([&] { return pass.done.load(); }, limit_ms);
    window.stop_monitoring();
    QtEventPump events;
    control.shut_down(events);
    control.remove_observer(&pass);
    QApplication::processEvents();
    return ended;
}

}  // namespace korvane::test
