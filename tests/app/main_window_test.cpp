/*
 * Builds a MainWindow over a fresh temporary directory and checks it from outside. It checks each
 * named control's parent, geometry and start text, and the watch table's fourteen columns. It
 * checks what the creation sequence reads and leaves on disk, right-click selection, whether a
 * move shows or keeps the window hidden, and a maximised window going to the tray. The fixture
 * gives each test its own directory and finds every control by object name, so a renamed widget
 * fails here first.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <memory>

#include <QtTest/qtestspontaneevent.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMoveEvent>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/close_prompt.h"
#include "app/qt_watch_table.h"
#include "app/tray_icon.h"
#include "app/watch_table_view.h"
#include "app/window_placement_qt.h"
#include "files/file_io.h"
#include "shell/settings_file.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class MainWindowTest : public ::testing::Test {
  protected:
    // Each test gets its own empty directory, so a list, settings or history file from one test
    // never reaches another.
    void SetUp() override {
        temp_ = std::make_unique<test::TempDir>("window");
        dir_ = temp_->path();
    }
    // The window is a local in each test body, so it is already destroyed when the directory is
    // removed here.
    void TearDown() override { temp_.reset(); }

    // findChild searches all descendants by default. It returns nullptr when no widget of that
    // type carries that UTF-8 object name, so callers check before use.
    template <class W>
    W* child(MainWindow& w, const char* name) {
        return w.findChild<W*>(QString::fromUtf8(name));
    }
    // Reads 编辑框4 as text. It starts at "10", and the creation sequence leaves it so when there is
    // no settings file.
    QString interval(MainWindow& w) { return child<QLineEdit>(w, "编辑框4")->text(); }

    std::unique_ptr<test::TempDir> temp_;
    fs::path dir_;
};

// One expected control: its object name, its parent's object name, its geometry relative to that
// parent, and the text shown at start.
struct ControlCase {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* text;  // nullptr: not checked
};

TEST_F(MainWindowTest, EveryControlHasItsNamePlaceAndStartText) {
    MainWindow w(dir_);
    EXPECT_EQ(w.objectName(), QString::fromUtf8("窗口"));
    EXPECT_EQ(w.geometry(), QRect(50, 50, 1034, 661));
    // Only the fixed prefix is compared, so whatever the title carries after it does not matter
    // here.
    EXPECT_TRUE(w.windowTitle().startsWith(QString::fromUtf8("Korvane跑单监视器V1.5版")));

    // Each geometry is relative to the parent in its row. For example, 透明标签4 at (8,16) lies inside
    // 分组框3, which is at (89,23) inside 分组框2, which is at (6,423) in the window.
    const ControlCase controls[] = {
        {"检测表", "窗口", {4, 5, 1020, 411}, nullptr},
        {"分组框2", "窗口", {6, 423, 338, 96}, "控制区"},
        {"按钮2", "分组框2", {9, 21, 72, 24}, "开始监视"},
        {"按钮3", "分组框2", {9, 59, 72, 24}, "停止监视"},
        {"分组框3", "分组框2", {89, 23, 112, 56}, "状态"},
        {"透明标签4", "分组框3", {8, 16, 96, 24}, "未开始"},
        {"透明标签5", "分组框2", {208, 20, 80, 16}, "检测循环间隔↓"},
        {"编辑框4", "分组框2", {224, 40, 40, 24}, "10"},
        {"透明标签6", "分组框2", {212, 69, 69, 16}, "分钟检测1次"},
        {"分组框1", "窗口", {6, 521, 338, 96}, "添加信息    (监视中也可以添加商品)"},
        {"透明标签1", "分组框1", {14, 24, 48, 16}, "商家Q Q:"},
        {"编辑框1", "分组框1", {70, 22, 84, 24}, ""},
        {"透明标签2", "分组框1", {8, 64, 52, 16}, "商品连接:"},
        {"编辑框2", "分组框1", {70, 61, 84, 24}, ""},
        {"透明标签7", "分组框1", {163, 24, 57, 16}, "商品标题:"},
        {"编辑框5", "分组框1", {222, 21, 68, 24}, ""},
        {"透明标签3", "分组框1", {162, 61, 56, 16}, "领券地址:"},
        {"编辑框3", "分组框1", {222, 58, 68, 24}, ""},
        {"按钮1", "分组框1", {295, 24, 35, 48}, "添加"},
        {"分组框4", "窗口", {348, 424, 268, 189}, "(自动获取/连接/优惠券/标题) "},
        {"按钮4", "分组框4", {8, 23, 252, 33}, "一键自动获取已复制文案信息【手动点添加】"},
        {"透明标签9", "分组框4", {11, 61, 248, 24}, "如果需要设置商家QQ请点↑,不需设置则点↓"},
        {"按钮5", "分组框4", {8, 90, 252, 33}, "一键自动获取已复制文案信息【直接添加】"},
        {"透明标签8",
         "分组框4",
         {10, 133, 250, 54},
         "请复制整个文案信息后 按一下 上边的按钮 即可自动获取 你复制的文案中的 商品连接 "
         "优惠券地址 商品标题。商家QQ请自行填写即可。"},
        {"编辑框6", "分组框4", {7, 17, 5, 7}, ""},
        {"外形框12", "窗口", {617, 426, 413, 181}, nullptr},
        {"横幅条", "外形框12", {3, 2, 407, 22}, nullptr},
        {"标签6", "横幅条", {1, 1, 405, 20}, nullptr},
        {"状态面板", "外形框12", {3, 26, 408, 150}, nullptr},
        // Below the panels: the busy strip under the add groups, the search under the status.
        {"忙碌条", "窗口", {6, 625, 610, 30}, nullptr},
        {"忙碌提示", "忙碌条", {8, 4, 508, 22}, nullptr},
        {"取消按钮", "忙碌条", {520, 3, 84, 24}, "取消"},
        {"筛选条", "窗口", {617, 625, 413, 30}, nullptr},
        {"查找标签", "筛选条", {4, 7, 34, 16}, "查找:"},
        {"搜索框", "筛选条", {40, 3, 210, 24}, ""},
        {"状态筛选", "筛选条", {254, 3, 155, 24}, nullptr},
    };
    for (const ControlCase& c : controls) {
        // One loop covers every row, so each failure below is tagged with the control's name.
        SCOPED_TRACE(c.name);
        QWidget* widget = child<QWidget>(w, c.name);
        // The test stops at the first missing control, because every check below dereferences it.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.geometry);
        if (c.parent) {
            EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromUtf8(c.parent));
        }
        if (!c.text) continue;
        const QString expected = QString::fromUtf8(c.text);
        // Each widget kind keeps its text in a different property, so the first cast that matches
        // decides what is read. A row with text on a widget of none of these kinds fails instead
        // of passing unchecked.
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(b->text(), expected);
        } else if (auto* l = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(l->text(), expected);
        } else if (auto* e = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(e->text(), expected);
        } else if (auto* g = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_EQ(g->title(), expected);
        } else {
            ADD_FAILURE() << "no text to check";
        }
    }
    // The menus have no geometry worth checking; only their presence under the window is tested.
    EXPECT_NE(child<QMenu>(w, "菜单"), nullptr);
    EXPECT_NE(child<QMenu>(w, "托盘菜单"), nullptr);
}

TEST_F(MainWindowTest, WatchTableHasTheFourteenColumnsWithFixedSizes) {
    MainWindow w(dir_);
    WatchTableView& view = w.watch_table_view();
    const char* titles[] = {"序号",     "对方联系QQ", "商品标题",   "ID",       "添加时销量",
                            "现在销量", "预计卖出",   "优惠券地址", "券总数量", "添加时已领",
                            "现已领取", "转换率",     "单子状态",   "检测时间"};
    const int widths[] = {50, 100, 100, 30, 80, 80, 100, 80, 80, 80, 80, 80, 100, 200};
    // This asserts rather than expects, because the loop below indexes fourteen titles and widths.
    ASSERT_EQ(view.model()->columnCount(), 14);
    for (int c = 0; c < 14; ++c) {
        EXPECT_EQ(view.model()->headerData(c, Qt::Horizontal).toString(),
                  QString::fromUtf8(titles[c]));
        EXPECT_EQ(view.columnWidth(c), widths[c]);
        // ResizeToContents would let a column's width follow its cells, and the listed widths
        // would no longer hold once rows arrive.
        EXPECT_NE(view.horizontalHeader()->sectionResizeMode(c), QHeaderView::ResizeToContents);
    }
    EXPECT_EQ(view.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(MainWindowTest, FirstStartInAnEmptyDirectoryKeepsDefaultsAndWritesNoListOrSettings) {
    MainWindow w(dir_);
    // Runs the start-up work that follows construction. In an empty directory there is no list or
    // settings file for it to load.
    w.run_creation_sequence();
    EXPECT_EQ(interval(w), "10");
    EXPECT_EQ(w.watch_table().row_count(), 0);
    // Only the check history is opened, ready for the monitor; no list or settings file.
    for (const auto& f : fs::directory_iterator(dir_)) {
        // rfind at position 0 is a prefix test: a file named history.sqlite3, or one beginning
        // with that name, passes. Any other file fails, and its path is printed.
        EXPECT_EQ(f.path().filename().string().rfind("history.sqlite3", 0), 0u) << f.path();
    }
}

TEST_F(MainWindowTest, ListFileLoadsIntoTheTableThenTheTrayStepRuns) {
    MemoryWatchTable saved;
    WatchEntry e;
    // Cells 1 to 13 get distinct GBK text. Column 0 is left empty here and is filled on load.
    for (int c = 1; c <= 13; ++c)
        e.cells[c] = gbk("格") + std::to_string(c);
    saved.append_rows({e, e, e});
    ASSERT_TRUE(save_list_file(saved, dir_ / kListFileName));

    MainWindow w(dir_);
    int rows_seen_by_tray_step = -1;
    // The tray step runs inside the creation sequence. Recording the row count at that moment
    // proves the list was loaded before it: 3, not 0.
    w.set_tray_step([&] { rows_seen_by_tray_step = w.watch_table().row_count(); });
    w.run_creation_sequence();
    EXPECT_EQ(rows_seen_by_tray_step, 3);
    ASSERT_EQ(w.watch_table().row_count(), 3);
    // Column 0 is numbered from 1 on load, so the third row (index 2) reads "3" even though the
    // saved entries left it empty.
    EXPECT_EQ(w.watch_table().get_cell(2, 0), "3");
    EXPECT_EQ(w.watch_table().get_cell(2, 13), gbk("格") + "13");
    // Cells are kept as GBK bytes, but the model shows them as QString. Row 1, column 2 holds
    // gbk("格")+"2" and displays 格2.
    const QModelIndex shown = w.watch_table().index(1, 2);
    EXPECT_EQ(shown.data().toString(), QString::fromUtf8("格2"));
}

TEST_F(MainWindowTest, RightClickSelectsTheRowUnderThePointerAndAsksForTheMenu) {
    MainWindow w(dir_);
    for (int i = 0; i < 3; ++i)
        w.watch_table().insert_row();
    w.show();
    // The window must be exposed, so that visualRect gives real viewport coordinates for the
    // clicks below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    WatchTableView& view = w.watch_table_view();
    int requests = 0;
    QObject::connect(&view, &WatchTableView::row_menu_requested, [&] { ++requests; });

    const QRect cell = view.visualRect(view.model()->index(2, 3));
    // The click and the context-menu event are sent as two separate steps. The test needs both
    // results: row 2 selected and exactly one menu request.
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, cell.center());
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, cell.center(),
                                 view.viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(view.viewport(), &menu_event);
    EXPECT_EQ(w.watch_table().current_selection(), 2);
    EXPECT_EQ(requests, 1);
}

TEST_F(MainWindowTest, AMoveMakesAHiddenWindowVisibleButLeavesAMinimisedOneMinimised) {
    MainWindow w(dir_);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Moves go through QtPlacedWindow rather than QWidget::move, so its rule for showing a window
    // on a move is what gets checked.
    QtPlacedWindow placed(&w);
    w.hide();
    ASSERT_FALSE(w.isVisible());
    placed.move_to({120, 80});
    EXPECT_TRUE(w.isVisible()) << "a move of a hidden, not minimised window shows it";
    EXPECT_EQ(w.pos(), QPoint(120, 80));

    // Minimised and then hidden: the following move to (130,90) must not bring it back.
    w.showMinimized();
    w.hide();
    placed.move_to({130, 90});
    EXPECT_FALSE(w.isVisible()) << "a minimised window stays as it is";
}

// "最小化到系统托盘区" on a maximised window: X11 window managers move the window they take
// off the screen, and that move of theirs must not show it again.
TEST_F(MainWindowTest, AMaximisedWindowGoesToTheTrayAtTheFirstTry) {
    MainWindow w(dir_);
    w.run_creation_sequence();
    w.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TrayIcon tray;
    // The notification area is reported as available, so the tray is a place the window can go.
    tray.set_notification_area_available([] { return true; });
    ClosePrompt prompt(&w, &tray, {});
    prompt.show();
    // Pressing 开始 in the prompt must hide the window at once, without a second try.
    prompt.findChild<QPushButton*>(QString::fromUtf8("开始"))->click();
    EXPECT_FALSE(w.isVisible());

    // The move is marked spontaneous and delivered through notify, the way a window manager's move
    // arrives, so the window treats it as one.
    QMoveEvent moved(QPoint(0, 0), w.pos());
    QSpontaneKeyEvent::setSpontaneous(&moved);
    QApplication::instance()->notify(&w, &moved);
    // Lets anything posted in reaction to the move run before visibility is checked.
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
    // The window was only hidden, so it keeps its maximised state for when it is shown again.
    EXPECT_TRUE(w.isMaximized()) << "it comes back as it was";
}

}  // namespace
}  // namespace korvane
