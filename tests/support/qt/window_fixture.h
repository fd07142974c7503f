// The main window as the window tests open it: a fresh data folder, in-memory dialogs,
// clipboard and link opener, the marketplace hosts on a loopback server (item pages sell 150,
// the coupon of activity 2 is gone, unless a test sets its own pages), the creation sequence,
// and a monitor that pauses neither between rows nor, within a test, between passes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/qt_event_pump.h"
#include "control/monitor_controller.h"
#include "probes/hosts.h"
#include "support/host_doubles.h"
#include "support/loopback_server.h"
#include "support/small_marketplace.h"
#include "support/temp_dir.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

namespace korvane::test {

class WindowFixture : public ::testing::Test {
  protected:
    enum class Shown { yes, no };           // yes: shown, and exposed, before the test goes on
    enum class Pauses { short_ones, own };  // own: the monitor's, interval included

    void SetUp() override {
        ASSERT_TRUE(market_.running());
        set_market_hosts(market_hosts());
    }
    void TearDown() override {
        window_.reset();
        set_market_hosts(default_market_hosts());
    }

    // Every host on the loopback marketplace; a test that needs names of its own says so.
    virtual MarketHosts market_hosts() const {
        const std::string at = "127.0.0.1:" + std::to_string(market_.port());
        return {at, at, at, at, at, at};
    }

    // A window over the folder as the test has left it; the one opened before is closed first.
    // `before_creation` runs on the window as it is built, before its creation sequence.
    MainWindow& open_window(Shown shown = Shown::yes, Pauses pauses = Pauses::short_ones,
                            const std::function<void(MainWindow&)>& before_creation = {}) {
        window_.reset();
        window_ = std::make_unique<MainWindow>(dir());
        window_->set_host(&dialogs_, &clipboard_, &links_);
        if (pauses == Pauses::short_ones) {
            window_->controller().set_pauses(0, [](int32_t) { return 60000; });
        }
        if (before_creation) before_creation(*window_);
        window_->run_creation_sequence();
        if (shown == Shown::yes) {
            window_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        }
        return *window_;
    }

    MainWindow& window() { return *window_; }
    MonitorController& controller() { return window_->controller(); }
    const std::filesystem::path& dir() const { return temp_.path(); }
    template <class W>
    W* named(const char* name) const {
        return window_->findChild<W*>(QString::fromUtf8(name));
    }

    // The list file of these rows, as the window would have saved them.
    void save_rows(const std::vector<WatchEntry>& rows) {
        MemoryWatchTable table;
        table.append_rows(rows);
        ASSERT_TRUE(save_list_file(table, dir() / kListFileName));
    }

    // One whole pass of the window's monitor, started and then stopped as its buttons do:
    // when it returns, what the pass posted to the window's thread (saves, notices, events)
    // has run. False when the pass did not end within the limit.
    bool run_one_pass(int limit_ms = 20000) {
        struct PassEnd final : ControllerObserver {
            void pass_done() override { done = true; }
            std::atomic<bool> done = false;
        } pass;
        controller().add_observer(&pass);
        window_->start_monitoring();
        const bool ended = QTest::qWaitFor([&] { return pass.done.load(); }, limit_ms);
        window_->stop_monitoring();
        QtEventPump events;
        controller().shut_down(events);
        controller().remove_observer(&pass);
        QApplication::processEvents();
        return ended;
    }

    LoopbackServer market_{[](const RecordedRequest& r) { return small_marketplace(r, "2"); }};
    TempDir temp_{"window"};
    ScriptedDialogs dialogs_;
    MemoryClipboard clipboard_;
    RecordingLinkOpener links_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace korvane::test
