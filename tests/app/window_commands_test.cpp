// The window driven as a user drives it: typing into the add form, the row menu, the
// monitoring buttons, against the loopback marketplace.
#include <gtest/gtest.h>
#include <memory>

#include <unistd.h>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/add_runner.h"
#include "app/main_window.h"
#include "app/qt_event_pump.h"
#include "app/qt_watch_table.h"
#include "app/watch_table_view.h"
#include "files/file_io.h"
#include "probes/endpoints.h"
#include "shell/settings_file.h"
#include "support/qt/window_fixture.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

// Adds save_links, which writes a list file of plain rows before a test opens the window on it.
class WindowCommandsTest : public test::WindowFixture {
  protected:
    // Each pair becomes a row with that product id and coupon link, "100" as sales at add and "t"
    // plus the id as title; save_rows writes them as the list file the window loads.
    void save_links(const std::vector<std::pair<Text, Text>>& id_and_link) {
        std::vector<WatchEntry> rows;
        for (const auto& [id, link] : id_and_link) {
            WatchEntry& e = rows.emplace_back();
            e.cells[kColProductId] = id;
            e.cells[kColCouponLink] = link;
            e.cells[kColSalesAtAdd] = "100";
            e.cells[kColTitle] = "t" + id;
        }
        save_rows(rows);
    }
};

TEST_F(WindowCommandsTest, TypingLinksAndClickingAddAddsAndSavesTheRow) {
    MainWindow& w = open_window();
    QLineEdit* product = named<QLineEdit>("编辑框2");
    QLineEdit* coupon = named<QLineEdit>("编辑框3");
    product->setFocus();
    // Typed key by key as a user types; the id=778899 in this link is what the product id column
    // must show.
    QTest::keyClicks(product, "https://item.taobao.com/item.htm?id=778899&spm=a1");
    coupon->setFocus();
    QTest::keyClicks(coupon, "https://shop.m.taobao.com/shop/coupon.htm?sellerId=5&activityId=7");
    QTest::mouseClick(named<QPushButton>("按钮1"), Qt::LeftButton);
    // The add goes on after the click returns; wait until the add runner is no longer busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.adds().busy(); }));

    EXPECT_TRUE(dialogs_.messages.empty());
    ASSERT_EQ(w.watch_table().row_count(), 1);
    QtWatchTable& t = w.watch_table();
    EXPECT_EQ(t.get_cell(0, kColNumber), "1");
    EXPECT_EQ(t.get_cell(0, kColProductId), "778899");
    EXPECT_EQ(t.get_cell(0, kColSalesAtAdd), "150");
    // The coupon link is rewritten to the loopback marketplace, with activityId before sellerId
    // whatever order was typed.
    EXPECT_EQ(t.get_cell(0, kColCouponLink), "http://127.0.0.1:" + std::to_string(market_.port()) +
                                                 "/shop/coupon.htm?activityId=7&sellerId=5");
    EXPECT_EQ(t.get_cell(0, kColCouponTotal), "100");
    EXPECT_EQ(t.get_cell(0, kColClaimedAtAdd), "40");
    EXPECT_EQ(t.get_cell(0, kColState), gbk("未检测"));
    // After a good add both boxes are empty, the add button works again and focus has moved to
    // 编辑框1.
    EXPECT_TRUE(product->text().isEmpty());
    EXPECT_TRUE(coupon->text().isEmpty());
    EXPECT_TRUE(named<QPushButton>("按钮1")->isEnabled());
    EXPECT_TRUE(named<QLineEdit>("编辑框1")->hasFocus());
    // The save is made in the background; flush waits up to 5 s, then the file must equal the
    // bytes the table itself gives.
    ASSERT_TRUE(w.controller().saver().flush(std::chrono::seconds(5)));
    Bytes saved;
    ASSERT_TRUE(read_file(dir() / kListFileName, saved));
    EXPECT_EQ(saved, list_file_bytes(t));
}

TEST_F(WindowCommandsTest, FailedAddShowsTheMessageAndKeepsTheTable) {
    MainWindow& w = open_window();
    named<QLineEdit>("编辑框2")->setText(QStringLiteral("123456"));  // no id=
    QTest::mouseClick(named<QPushButton>("按钮1"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.adds().busy(); }));
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text,
              gbk("宝贝检测失败,请确定是否填写的宝贝ID!") + "\n" + gbk("页面中没有“月销”"));
    EXPECT_EQ(w.watch_table().row_count(), 0);
    // Even a failed add leaves a loopback coupon URL in 编辑框3, with activityId and sellerId empty.
    EXPECT_EQ(named<QLineEdit>("编辑框3")->text().toStdString(),
              "http://127.0.0.1:" + std::to_string(market_.port()) +
                  "/shop/coupon.htm?activityId=&sellerId=");
}

TEST_F(WindowCommandsTest, RowMenuOpensOnARightClickAndMovesTheRow) {
    save_links({{"1", "l1"}, {"2", "l2"}, {"3", "l3"}});
    MainWindow& w = open_window();
    WatchTableView& view = w.watch_table_view();
    // The centre of column 2 in row index 2, the third row, product id "3".
    const QPoint at = view.visualRect(view.model()->index(2, 2)).center();
    // The right click selects the row under the pointer; the context menu event is then sent by
    // hand so the row menu opens at that point.
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view.viewport(), &menu_event);
    QMenu& menu = w.row_menu();
    EXPECT_TRUE(menu.isVisible());
    QStringList items;
    for (QAction* a : menu.actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(
        items.join(QLatin1Char('|')),
        QString::fromUtf8(
            "删除|-|调整本信息位置|-|复制整行信息|-|打开商品|-|打开优惠券|-|清空|-|查看历史"));

    // The number the dialog stub answers; with separators counted, action 2 is "调整本信息位置", and
    // answering 1 moves the third row to the top.
    dialogs_.numbers = {1};
    menu.actions().at(2)->trigger();
    menu.hide();
    QtWatchTable& t = w.watch_table();
    ASSERT_EQ(t.row_count(), 3);
    EXPECT_EQ(t.get_cell(0, kColProductId), "3");
    // The number column is rewritten after the move, so the moved row now reads 1.
    EXPECT_EQ(t.get_cell(0, kColNumber), "1");
    EXPECT_EQ(t.get_cell(1, kColProductId), "1");
    EXPECT_EQ(t.get_cell(2, kColProductId), "2");
    ASSERT_TRUE(w.controller().saver().flush(std::chrono::seconds(5)));
    // The saved file is loaded into a memory table, which shows the move reached the file and not
    // only the view.
    MemoryWatchTable reloaded;
    NoEventPump events;
    load_list_file(reloaded, dir() / kListFileName, events);
    ASSERT_EQ(reloaded.row_count(), 3);
    EXPECT_EQ(reloaded.get_cell(0, kColProductId), "3");
}

// Row commands need a row: with none selected they are greyed out, and a right click on the
// blank part of the table drops the selection, so "删除" never acts on a row the pointer is
// not on. "清空" acts on the whole table and stays.
TEST_F(WindowCommandsTest, RowCommandsNeedARowUnderThePointer) {
    save_links({{"1", "l1"}, {"2", "l2"}});
    MainWindow& w = open_window();
    WatchTableView& view = w.watch_table_view();
    const auto right_click = [&](QPoint at) {
        QTest::mouseClick(view.viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view.viewport(), &event);
    };
    const auto enabled_items = [&] {
        QStringList items;
        for (QAction* a : w.row_menu().actions()) {
            if (!a->isSeparator() && a->isEnabled()) items << a->text();
        }
        return items.join(QLatin1Char('|'));
    };
    // With row 1 under the pointer it is selected and every command is enabled.
    right_click(view.visualRect(view.model()->index(1, 2)).center());
    EXPECT_EQ(w.watch_table().current_selection(), 1);
    EXPECT_EQ(
        enabled_items(),
        QString::fromUtf8("删除|调整本信息位置|复制整行信息|打开商品|打开优惠券|清空|查看历史"));
    w.row_menu().hide();

    right_click(QPoint(10, view.viewport()->height() - 5));  // below the last row
    EXPECT_EQ(w.watch_table().current_selection(), -1);
    EXPECT_EQ(enabled_items(), QString::fromUtf8("清空"));
    w.row_menu().hide();
    // The right click on the blank area removed no row.
    EXPECT_EQ(w.watch_table().row_count(), 2);
}

TEST_F(WindowCommandsTest, MonitorButtonsColourRowsAndStopFreezesTheTable) {
    save_links({{"10", coupon_page_url("1", "9")}, {"11", coupon_page_url("2", "9")}});
    MainWindow& w = open_window();
    // The pause callback returns 20 for any argument, standing in for the monitor's own pauses.
    w.controller().set_pauses(0, [](int32_t) { return 20; });
    named<QLineEdit>("编辑框4")->setText(QStringLiteral("7"));
    QTest::mouseClick(named<QPushButton>("按钮2"), Qt::LeftButton);
    EXPECT_FALSE(named<QPushButton>("按钮2")->isEnabled());
    EXPECT_EQ(named<QLabel>("透明标签4")->text(), QString::fromUtf8("监视中…"));
    // Starting writes the box's 7 to the settings file straight away.
    EXPECT_EQ(read_interval_setting(dir()).value, "7");

    QtWatchTable& t = w.watch_table();
    // The row's state is read from kRowStateRole of the model, the value its colour follows.
    const auto state_of = [&](int row) {
        return static_cast<RowState>(t.index(row, 0).data(QtWatchTable::kRowStateRole).toInt());
    };
    // Both rows must have left RowState::other and row 1 must have a check time, that is, the pass
    // has reached the second row.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return state_of(0) != RowState::other && state_of(1) != RowState::other &&
               !t.get_cell(1, kColCheckTime).empty();
    }));
    EXPECT_EQ(state_of(0), RowState::valid);
    EXPECT_EQ(state_of(1), RowState::gone);
    EXPECT_EQ(t.get_cell(0, kColSalesNow), "150");
    // Sales at add were saved as 100, so 150 now leaves 50 sold.
    EXPECT_EQ(t.get_cell(0, kColSold), "50");
    EXPECT_EQ(t.get_cell(0, kColRate), "125");
    EXPECT_EQ(t.get_cell(1, kColState), gbk("优惠券不存在,或领光"));

    QTest::mouseClick(named<QPushButton>("按钮3"), Qt::LeftButton);
    EXPECT_TRUE(named<QPushButton>("按钮2")->isEnabled());
    EXPECT_EQ(named<QLabel>("透明标签4")->text(), QString::fromUtf8("已停止!"));
    // Nothing changes after stop, whatever the worker was doing: once its run has ended, the
    // cell written after the stop still holds, and no request went out after the stop but
    // the one that may already have been on its way.
    t.set_cell(0, kColSalesNow, "frozen");
    // Counted right after the stop; at most the one request already under way may follow.
    const size_t requests = market_.request_count();
    QtEventPump events;
    // shut_down, given a Qt event pump, ends the worker's run before the checks that follow.
    controller().shut_down(events);
    EXPECT_FALSE(controller().running());
    EXPECT_EQ(t.get_cell(0, kColSalesNow), "frozen");
    EXPECT_LE(market_.request_count(), requests + 1);
}

}  // namespace
}  // namespace korvane
