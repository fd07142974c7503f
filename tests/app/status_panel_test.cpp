// The status panel: counts and progress through a monitor pass against the loopback
// marketplace, events that lead to their rows, the export of the table as shown, the alert
// settings hook, and failed saves.
#include "app/status_panel.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/qt_watch_table.h"
#include "app/watch_table_proxy.h"
#include "app/watch_table_view.h"
#include "files/file_io.h"
#include "probes/endpoints.h"
#include "support/file_faults.h"
#include "support/qt/window_fixture.h"
#include "text/code_page.h"
#include "watchlist/row_states.h"
#include "watchlist/table_csv.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
// Fixture whose three rows, all unchecked at the start, give one valid, one gone and one failed
// check in a single pass.
class StatusPanelTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        std::vector<WatchEntry> rows;
        // The coupon of row 2 is gone, that of row 3 never shows a readable page.
        const char* const activities[] = {"1", "2", "busy"};
        for (int i = 1; i <= 3; ++i) {
            WatchEntry& e = rows.emplace_back();
            e.cells[kColTitle] = gbk("商品") + std::to_string(i);
            e.cells[kColProductId] = std::to_string(100 + i);
            e.cells[kColCouponLink] = coupon_page_url(activities[i - 1], "9");
            e.cells[kColSalesAtAdd] = "100";
            e.cells[kColState] = state_unchecked();
        }
        // The rows are written to the list file before open_window, so the window loads them like
        // any saved list.
        save_rows(rows);
        open_window();
    }

    QString text_of(const char* label) { return named<QLabel>(label)->text(); }
    // Items in list order, top to bottom; the tests read index 0 as the newest event.
    QStringList event_lines() {
        QStringList lines;
        auto* list = named<QListWidget>("事件列表");
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
    // Starts the monitor with its button and waits for the end of its first pass.
    void click_for_one_pass() {
        QTest::mouseClick(named<QPushButton>("按钮2"), Qt::LeftButton);
        // The wait spans the whole pass; the label shows this text only after all three rows are
        // done.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return text_of("检测进度") == QString::fromUtf8("第 1 轮 已完成"); }, 20000));
    }
};

TEST_F(StatusPanelTest, CountsProgressAndEventsFollowAMonitorPass) {
    EXPECT_EQ(text_of("状态计数"), QString::fromUtf8("共 3 行  正常 0  领光 0  失败 0  未检测 3"));
    EXPECT_EQ(text_of("检测进度"), QString::fromUtf8("未在监视"));
    QStringList summaries;
    // Collects every summary the panel emits, because the in-between progress texts have left the
    // label by the time the pass ends.
    QObject::connect(&window_->status_panel(), &StatusPanel::summary_changed,
                     [&](const QString& s) { summaries << s; });

    click_for_one_pass();
    const QString counts = QString::fromUtf8("共 3 行  正常 1  领光 1  失败 1  未检测 0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return text_of("状态计数") == counts; }, 5000));
    // Each step from 0/3 to done must appear in at least one emitted summary.
    for (const char* step : {"第 1 轮 检测中 0/3", "第 1 轮 检测中 1/3", "第 1 轮 检测中 2/3",
                             "第 1 轮 检测中 3/3", "第 1 轮 已完成"}) {
        EXPECT_TRUE(summaries.join('\n').contains(QString::fromUtf8(step))) << step;
    }
    // While monitoring, summary() adds the progress to the counts after two spaces; once stopped,
    // only the counts are left.
    EXPECT_EQ(to_qstring(window_->status_panel().summary()),
              counts + QString::fromUtf8("  第 1 轮 已完成"));
    const QString times = text_of("轮次时间");
    EXPECT_TRUE(times.startsWith(QString::fromUtf8("上轮结束 "))) << times.toStdString();
    EXPECT_TRUE(times.contains(QString::fromUtf8("  下轮开始 "))) << times.toStdString();

    // Newest first: the failed check of row 3, then the gone coupon of row 2.
    const QStringList lines = event_lines();
    // Row 1 was checked valid and adds no event, so there are only two lines.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8("  检测失败  商品3")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("  优惠券不存在,或领光  商品2")));
    // An event names its row by product ID and coupon link, not by index.
    EXPECT_EQ(window_->status_panel().events().events()[1].row,
              (RowKey{"102", coupon_page_url("2", "9")}));

    // The second button stops monitoring: the progress goes back to the idle text and the
    // next-pass time is dropped.
    QTest::mouseClick(named<QPushButton>("按钮3"), Qt::LeftButton);
    EXPECT_EQ(text_of("检测进度"), QString::fromUtf8("未在监视"));
    EXPECT_FALSE(text_of("轮次时间").contains(QString::fromUtf8("下轮开始")));
    EXPECT_EQ(to_qstring(window_->status_panel().summary()), counts);
}

TEST_F(StatusPanelTest, AClickOnAnEventSelectsItsRowEvenWhenTheSearchHidesIt) {
    click_for_one_pass();
    QTest::mouseClick(named<QPushButton>("按钮3"), Qt::LeftButton);
    // Only row 1 is left in the view; row 2, which the older event refers to, is hidden.
    named<QLineEdit>("搜索框")->setText(QString::fromUtf8("商品1"));
    ASSERT_EQ(window_->view_model().rowCount(), 1);

    auto* list = named<QListWidget>("事件列表");
    ASSERT_EQ(list->count(), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    // To reach the hidden row the panel clears the search; with no sort, table row 1 is also view
    // row 1.
    EXPECT_TRUE(named<QLineEdit>("搜索框")->text().isEmpty());
    EXPECT_EQ(window_->watch_table().current_selection(), 1);
    EXPECT_TRUE(window_->watch_table_view().selectionModel()->isRowSelected(1, {}));
}

TEST_F(StatusPanelTest, ExportWritesTheTableAsTheViewShowsIt) {
    std::optional<fs::path> target = dir() / "导出.csv";
    // The chooser reads target by reference, so reassigning or resetting it later changes what
    // each export click gets.
    window_->set_export_file_chooser([&] { return target; });
    QtWatchTable& t = window_->watch_table();
    t.set_cell(0, kColSalesNow, "9");
    t.set_cell(1, kColSalesNow, "30");
    t.set_cell(2, kColSalesNow, "20");
    named<QLineEdit>("搜索框")->setText(QString::fromUtf8("商品"));
    named<QComboBox>("状态筛选")->setCurrentIndex(4);  // 未检测: all three
    window_->view_model().cycle_sort(kColSalesNow);
    // Sales 9, 30 and 20 put the rows in the order 1, 2, 0 in descending order.
    window_->view_model().cycle_sort(kColSalesNow);  // descending: rows 1, 2, 0
    // Row 0 is now valid, so the unchecked filter drops it and leaves rows 1 and 2 to export.
    t.set_cell(0, kColState, state_valid());         // and row 0 leaves the view

    QTest::mouseClick(named<QPushButton>("导出按钮"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !event_lines().isEmpty() && event_lines()[0].contains("csv"); }, 5000));
    Bytes written;
    ASSERT_TRUE(read_file(*target, written));
    // The file holds exactly the shown rows, in view order, not the table's three rows.
    EXPECT_EQ(written, table_csv(t, {1, 2}));
    EXPECT_TRUE(event_lines()[0].contains(QString::fromUtf8("表格已导出 2 行")));
    EXPECT_TRUE(dialogs_.messages.empty());

    // A file that cannot be written is told in a box; a cancelled chooser does nothing.
    target = dir() / "missing" / "x.csv";
    QTest::mouseClick(named<QPushButton>("导出按钮"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.messages.empty(); }, 5000));
    // rfind at position 0 tests a prefix: the box text must begin with the GBK failure text.
    EXPECT_EQ(dialogs_.messages[0].text.rfind(gbk("表格导出失败:"), 0), 0u);
    // An empty optional means the chooser was cancelled; the 100 ms wait gives a stray box time to
    // appear.
    target.reset();
    QTest::mouseClick(named<QPushButton>("导出按钮"), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(dialogs_.messages.size(), 1u);
}

TEST_F(StatusPanelTest, AlertSettingsButtonRunsItsHookAndIsGreyWithout) {
    auto* button = named<QPushButton>("提醒设置按钮");
    EXPECT_EQ(button->text(), QString::fromUtf8("提醒设置…"));
    EXPECT_EQ(named<QPushButton>("导出按钮")->text(), QString::fromUtf8("导出表格…"));
    EXPECT_TRUE(button->isEnabled()) << "the window opens its own dialog";
    // An empty step greys the button; setting a callable enables it again and sends the click to
    // that callable.
    window_->set_alert_settings_step({});
    EXPECT_FALSE(button->isEnabled());
    int opened = 0;
    window_->set_alert_settings_step([&] { ++opened; });
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

TEST_F(StatusPanelTest, AFailedSaveIsAnEvent) {
    {
        // Every fsync fails with EIO while faults exists; the block closes only after flush, so
        // the failing write happens inside it.
        test::FileFaults faults;
        faults.fail_always("fsync", EIO);
        window_->controller().saver().save(window_->watch_table());
        window_->controller().saver().flush(std::chrono::seconds(5));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !event_lines().isEmpty(); }, 5000));
    EXPECT_TRUE(event_lines()[0].contains(QString::fromUtf8("列表文件保存失败")))
        << event_lines()[0].toStdString();
    // A save failure has no row, so its key is empty.
    EXPECT_TRUE(window_->status_panel().events().events()[0].row.empty());
}

}  // namespace
}  // namespace korvane
