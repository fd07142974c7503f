// The window's monitor against the loopback marketplace, as far as its checks leave the
// table: the history records, the alert events, the pass's desktop notification, and the
// history window of a row.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/desktop_notices.h"
#include "app/history_window.h"
#include "app/main_window.h"
#include "app/qt_watch_table.h"
#include "app/status_panel.h"
#include "app/tray_controller.h"
#include "app/tray_icon.h"
#include "app/watch_table_view.h"
#include "history/history_reader.h"
#include "history/history_writer.h"
#include "probes/endpoints.h"
#include "session/check_session.h"
#include "shell/settings_file.h"
#include "support/qt/window_fixture.h"
#include "text/code_page.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Fixture for the pass tests: the window opens hidden, every desktop notice is caught into shown_
// instead of being displayed, and two rows as an add leaves them are appended before each test.
class WindowChecksTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        open_window(Shown::no);
        // The show hook takes the place of the real notification, so each notice is kept as
        // "title|text" and a test can check both the count and the exact wording.
        window_->desktop_notices().set_show(
            [this](const QString& title, const QString& text) { shown_ << title + "|" + text; });
        // Two rows as an add leaves them, not checked yet.
        window_->watch_table().append_rows({test::added_row("1"), test::added_row("2")});
    }

    // Every desktop notice of the test, in the order given, with title and text joined by "|".
    QStringList shown_;
};

TEST_F(WindowChecksTest, APassRecordsHistoryRaisesTheGoneCouponAndNotifiesOnce) {
    // The spy is made before the pass so that the one alerts_raised emission of that pass is
    // counted.
    QSignalSpy raised(window_.get(), &MainWindow::alerts_raised);
    ASSERT_TRUE(run_one_pass());

    EXPECT_EQ(raised.count(), 1);
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_EQ(shown_[0].toStdString(), "优惠券失效|优惠券失效：商品2\nID 602  现在销量 150");

    // Flushed before the reader opens the file, so the records the pass queued are in it.
    window_->controller().session().history().flush();
    HistoryReader reader;
    ASSERT_TRUE(reader.open(history_file_path(dir())));
    // Each row of the pass leaves one record, keyed by its product id "60" plus the activity and
    // by its coupon page URL; activity "2" gives "602", the id the notice names.
    for (const char* activity : {"1", "2"}) {
        std::vector<HistoryRecord> records;
        ASSERT_TRUE(
            reader.row_history(Text("60") + activity, coupon_page_url(activity, "77"), records));
        ASSERT_EQ(records.size(), 1u) << activity;
        EXPECT_EQ(records[0].sales_now, "150");
    }
}

// The settings file is written after the window opened, and run_one_pass starts monitoring, which
// reads it; so desktop alerts off means no notice at all.
TEST_F(WindowChecksTest, TurningDesktopAlertsOffInTheFileTakesEffectWhenMonitoringStarts) {
    ASSERT_TRUE(
        static_cast<bool>(write_settings(dir(), gbk("提醒设置"), {{gbk("桌面提醒"), "0"}})));
    ASSERT_TRUE(run_one_pass());
    EXPECT_TRUE(shown_.empty());
}

TEST_F(WindowChecksTest, ClickingTheNotificationSelectsItsRow) {
    ASSERT_TRUE(run_one_pass());
    window_->watch_table_view().clearSelection();
    // Hidden and unselected first, so the test shows that show_row both brings the window back and
    // selects the row.
    window_->hide();
    AlertEvent clicked;
    clicked.product_id = "602";
    clicked.coupon_link = coupon_page_url("2", "77");
    // show_row gets the product id and coupon link a clicked notice's event carries; row 2's link
    // matches table index 1, the second row.
    window_->show_row(clicked.product_id, clicked.coupon_link);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->watch_table().current_selection(), 1);
}

TEST_F(WindowChecksTest, ViewHistoryOpensTheSelectedRowsWindow) {
    ASSERT_TRUE(run_one_pass());
    window_->controller().session().history().flush();
    // Row index 1 is the second added row, product 602, whose title the history window must carry.
    window_->watch_table_view().selectRow(1);
    QAction* item = nullptr;
    // The item is found by its text, not by its place in the menu.
    for (QAction* a : window_->row_menu().actions()) {
        if (a->text() == QString::fromUtf8("查看历史")) item = a;
    }
    ASSERT_NE(item, nullptr);
    item->trigger();

    HistoryWindow* opened = nullptr;
    // The history window is a top-level widget of its own, so it is looked for among the
    // application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* h = qobject_cast<HistoryWindow*>(w)) opened = h;
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    // Reading the history does not end with the trigger; this waits up to 10 s for the status to
    // leave reading before checking it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return opened->status() != HistoryWindow::Status::reading; }, 10000));
    EXPECT_EQ(opened->status(), HistoryWindow::Status::shown);
    EXPECT_NE(opened->windowTitle().indexOf(QString::fromUtf8("商品2")), -1)
        << opened->windowTitle().toStdString();
    window_.reset();  // the history windows close with the main window
    // Posted events and deferred deletes are run so that widgets scheduled for deletion are really
    // gone before the last check.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<HistoryWindow*>(w), nullptr);
}

TEST_F(WindowChecksTest, TheTrayMenuEndsWithTheSettingsDialogs) {
    TrayIcon tray;
    TrayController controller(window_.get(), &window_->tray_menu(), tray, [] {});
    window_->add_tray_menu_items();
    QStringList items;
    // Separators are written as "-", so the joined string records the full order of the menu.
    for (QAction* a : window_->tray_menu().actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items.join(QLatin1Char('|')),
              QString::fromUtf8("显示软件|-|隐藏软件|-|退出软件|-|检测设置|提醒设置|网页控制台"));
}

// A history that cannot be opened: the monitor goes on, and the status panel says so once.
class UnwritableHistoryTest : public WindowChecksTest {
    void SetUp() override {
        // Made before the base SetUp, so the window meets the directory in place of its history
        // file from its first open.
        fs::create_directory(history_file_path(dir()));  // no database, root or not
        WindowChecksTest::SetUp();
    }
};

TEST_F(UnwritableHistoryTest, MonitoringGoesOnAndThePanelSaysSoOnce) {
    ASSERT_TRUE(run_one_pass());
    // A second pass meets the same failing history, and the panel's count must still be one.
    ASSERT_TRUE(run_one_pass());
    EXPECT_EQ(window_->watch_table().get_cell(0, kColSalesNow), "150");
    EXPECT_EQ(shown_.size(), 1) << "alerts go on too (the second pass changes nothing)";
    int notices = 0;
    for (const StatusEvent& e : window_->status_panel().events().events()) {
        // Only untitled events that name the history file are counted.
        if (e.title.empty() && e.text.find("history.sqlite3") != Text::npos) ++notices;
    }
    EXPECT_EQ(notices, 1);
}

// The exit choice waits, within its bound, for the alert pushes still on their way.
class SlowRobotTest : public WindowChecksTest {
  protected:
    void SetUp() override {
        // Written before the base SetUp, so the window starts with a generic push to this server's
        // /hook.
        std::ofstream(settings_file_path(dir()), std::ios::binary)
            << gbk("[提醒设置]\r\n推送方式=通用\r\n推送地址=") << robot_.url("/hook") << "\r\n";
        WindowChecksTest::SetUp();
    }
    // Every request waits 500 ms before its reply, so the pass's push is still on its way when the
    // exit choice is made.
    test::LoopbackServer robot_{[](const test::RecordedRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return test::Reply::ok("{}");
    }};
};

TEST_F(SlowRobotTest, ExitDeliversTheQueuedPushesFirst) {
    ASSERT_TRUE(run_one_pass());
    ProcessEnd end = window_->process_end();
    // keep() is the exit choice that waits for the queued push: the server then has one request
    // and one event counts as delivered.
    end.keep();
    EXPECT_EQ(robot_.request_count(), 1u);
    EXPECT_EQ(window_->controller().session().alerts().push_status().delivered_events, 1u);
}

}  // namespace
}  // namespace korvane
