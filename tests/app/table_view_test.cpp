// The watch table's view: search, state filter and header sorting show the expected rows,
// and the row commands act on the row selected in the view, whatever its place in the table.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <memory>
#include <thread>

#include "app/main_window.h"
#include "app/qt_watch_table.h"
#include "app/watch_table_proxy.h"
#include "app/watch_table_view.h"
#include "support/qt/window_fixture.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// One fixture row; state refers to one of the shared state texts, and an empty checked means the
// row was never checked.
struct Row {
    const char* id;
    const char* title;
    const char* sales_now;
    const Text& state;
    const char* checked;
};

class TableViewTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        const Row rows[] = {
            {"101", "纯棉T恤", "90", state_valid(), "2026年12月11日14时5分"},
            {"102", "数据线", "1000", state_gone(), "2026年12月11日9时30分"},
            {"103", "纯棉袜子", "250", state_failed(), "2026年12月10日23时"},
            {"104", "羽绒服", "7", state_unchecked(), ""},
            {"105", "纯棉床单", "1000", state_valid(), "2026年12月11日10时"},
        };
        std::vector<WatchEntry> entries;
        for (const Row& r : rows) {
            WatchEntry& e = entries.emplace_back();
            // The Qq, title and coupon columns all hold text the search must reach; the case
            // "q104" finds a row by the Qq column alone.
            e.cells[kColQq] = "q" + Text(r.id);
            e.cells[kColTitle] = gbk(r.title);
            e.cells[kColProductId] = r.id;
            e.cells[kColSalesNow] = r.sales_now;
            // The coupon link ends in the product ID, so "C.EXAMPLE/10" matches all five rows,
            // regardless of case.
            e.cells[kColCouponLink] = "http://c.example/" + Text(r.id);
            e.cells[kColState] = r.state;
            e.cells[kColCheckTime] = gbk(r.checked);
        }
        save_rows(entries);
        open_window();
    }

    WatchTableView& view() { return window_->watch_table_view(); }
    // The product IDs of the rows the view shows, in its order.
    std::string shown() {
        std::string ids;
        const QAbstractItemModel* m = view().model();
        for (int r = 0; r < m->rowCount(); ++r)
            ids += m->index(r, kColProductId).data().toString().right(1).toStdString();
        return ids;
    }
    void click_header(int column) {
        QHeaderView* header = view().horizontalHeader();
        // Aims at the middle of the section, in the header viewport's coordinates, so the click
        // sorts instead of hitting a divider.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    void select_view_row(int row) {
        const QPoint at = view().visualRect(view().model()->index(row, kColTitle)).center();
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at);
    }
    QAction* menu_item(const char* text) {
        for (QAction* a : window_->row_menu().actions())
            if (a->text() == QString::fromUtf8(text)) return a;
        // A missing item fails the test but lets it go on, returning nullptr.
        ADD_FAILURE() << text;
        return nullptr;
    }
    void open_menu_on(int view_row) {
        const QPoint at = view().visualRect(view().model()->index(view_row, kColTitle)).center();
        // The right press selects the row; the explicit context-menu event is what opens the menu,
        // because a simulated click sends none.
        QTest::mouseClick(view().viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view().viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view().viewport(), &event);
        // Hides the popup the event opened, so the test can trigger its actions directly.
        window_->row_menu().hide();
    }
    void type_search(const char* utf8) {
        QLineEdit* search = named<QLineEdit>("搜索框");
        search->clear();
        // One key event per character, as a user types (keyClicks cannot send Chinese).
        for (const QChar ch : QString::fromUtf8(utf8)) {
            // Qt::Key_unknown with text delivers the character itself, as typing would.
            QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
};

TEST_F(TableViewTest, SearchAndStateFilterChooseTheRowsShown) {
    QComboBox* states = named<QComboBox>("状态筛选");
    QStringList items;
    for (int i = 0; i < states->count(); ++i)
        items << states->itemText(i);
    EXPECT_EQ(items.join(QLatin1Char('|')),
              QString::fromUtf8("全部状态|状态正常|优惠券不存在,或领光|检测失败|未检测"));

    // Each case retypes the search and sets the filter index: 0 all, 1 valid, 2 gone, 3 failed, 4
    // unchecked.
    const struct {
        const char* search;
        int state;  // index in the state filter
        const char* shown;
    } cases[] = {
        {"", 0, "12345"}, {"纯棉", 0, "135"},  {"纯棉", 1, "15"},
        {"纯棉", 2, ""},  {"", 2, "2"},        {"", 3, "3"},
        {"", 4, "4"},     {"q104", 0, "4"},    {"C.EXAMPLE/10", 0, "12345"},
        {"105", 0, "5"},  {"纯棉 床", 0, "5"},
    };
    for (const auto& c : cases) {
        type_search(c.search);
        states->setCurrentIndex(c.state);
        EXPECT_EQ(shown(), c.shown) << c.search << " / " << c.state;
    }
    // The table itself keeps its rows and order.
    ASSERT_EQ(window_->watch_table().row_count(), 5);
    EXPECT_EQ(window_->watch_table().get_cell(4, kColProductId), "105");
}

TEST_F(TableViewTest, HeaderClicksSortUpDownThenBackToTheTablesOrder) {
    click_header(kColSalesNow);
    // Sorted as numbers, 1000 comes last, whereas text order would put it before 250; the two
    // 1000s keep table order 2, 5.
    EXPECT_EQ(shown(), "41325") << "7 90 250 1000 1000: numbers as numbers, ties in table order";
    EXPECT_TRUE(view().horizontalHeader()->isSortIndicatorShown());
    click_header(kColSalesNow);
    // Descending does not reverse ties: 102 still comes before 105.
    EXPECT_EQ(shown(), "25314");
    click_header(kColSalesNow);
    // The third click returns to the table's own order and removes the sort indicator.
    EXPECT_EQ(shown(), "12345");
    EXPECT_FALSE(view().horizontalHeader()->isSortIndicatorShown());

    click_header(kColCheckTime);
    // The hour 9 entry sorts before 10 and 14, which text order would put last.
    EXPECT_EQ(shown(), "43251") << "the check time as a time; no time first";
    click_header(kColTitle);
    // Another column starts ascending. In GBK: 纯 B4BF < 数 CAFD < 羽 D3F0, T < 床 B4B2 < 袜 CDE0.
    EXPECT_EQ(shown(), "15324");
    // Filter and order together.
    type_search("纯棉");
    EXPECT_EQ(shown(), "153");
    // Sorting and filtering reorder only the view; table row 0 is still product 101.
    EXPECT_EQ(window_->watch_table().get_cell(0, kColProductId), "101");
}

TEST_F(TableViewTest, RowCommandsActOnTheRowSelectedInTheView) {
    click_header(kColSalesNow);
    click_header(kColSalesNow);  // descending: 2 5 3 1 4
    type_search("纯棉");         // 5 3 1
    ASSERT_EQ(shown(), "531");

    // View row 1 of "531" is product 103, table row 2.
    open_menu_on(1);  // product 103, table row 2
    EXPECT_EQ(window_->watch_table().current_selection(), 2);
    // Moving is disabled while a sort is active, because a position refers to the table's order.
    EXPECT_FALSE(menu_item("调整本信息位置")->isEnabled()) << "a position means the table's order";
    EXPECT_TRUE(menu_item("删除")->isEnabled());

    menu_item("复制整行信息")->trigger();
    EXPECT_EQ(clipboard_.content.rfind(gbk("商品标题:纯棉袜子 "), 0), 0u) << clipboard_.content;
    menu_item("打开商品")->trigger();
    menu_item("打开优惠券")->trigger();
    ASSERT_EQ(links_.opened.size(), 2u);
    EXPECT_NE(links_.opened[0].find("id=103"), std::string::npos) << links_.opened[0];
    EXPECT_EQ(links_.opened[1], "http://c.example/103");

    // Deleting removes product 103 from the table, not view row 1's neighbour; the rest keep the
    // order 101, 102, 104, 105.
    menu_item("删除")->trigger();
    EXPECT_EQ(shown(), "51");
    QtWatchTable& t = window_->watch_table();
    ASSERT_EQ(t.row_count(), 4);
    EXPECT_EQ(t.get_cell(2, kColProductId), "104") << "the table's order is kept";
    // The flush makes sure the deletion is on disk before the file is read back into a separate
    // table.
    ASSERT_TRUE(window_->controller().saver().flush(std::chrono::seconds(5)));
    MemoryWatchTable saved;
    NoEventPump events;
    load_list_file(saved, dir() / kListFileName, events);
    ASSERT_EQ(saved.row_count(), 4);
    EXPECT_EQ(saved.get_cell(2, kColProductId), "104");

    // Back to the table's own order, a move is offered again and acts on the selected row.
    named<QLineEdit>("搜索框")->clear();
    // The header was clicked twice earlier, so this third click clears the sort.
    click_header(kColSalesNow);
    ASSERT_EQ(shown(), "1245");
    // View row 3 is product 105, table row 3.
    open_menu_on(3);
    EXPECT_TRUE(menu_item("调整本信息位置")->isEnabled());
    // The position dialog answers 1, which moves the row to the top: 5 1 2 4.
    dialogs_.numbers = {1};
    menu_item("调整本信息位置")->trigger();
    EXPECT_EQ(shown(), "5124");
}

TEST_F(TableViewTest, MonitorWritesReachAFilteredAndSortedView) {
    // Index 2 is the gone filter, so only product 102 is shown.
    named<QComboBox>("状态筛选")->setCurrentIndex(2);  // gone
    click_header(kColSalesNow);
    ASSERT_EQ(shown(), "2");
    QtWatchTable& t = window_->watch_table();
    // As the monitor writes, from its own thread.
    std::thread worker([&] {
        t.set_cell(0, kColSalesNow, "5000");
        t.set_cell(0, kColState, state_gone());
        t.set_cell(4, kColState, state_gone());
    });
    const bool arrived = QTest::qWaitFor([&] { return shown().size() == 3; }, 5000);
    // Joined before the assertion, because leaving the test with a joinable std::thread calls
    // std::terminate.
    worker.join();
    ASSERT_TRUE(arrived);
    // 102 and 105 tie at 1000 and keep table order; 101 at 5000 comes last.
    EXPECT_EQ(shown(), "251");
    t.set_cell(1, kColState, state_valid());
    // A write on the GUI thread updates the view at once, with no wait.
    EXPECT_EQ(shown(), "51");
}

// Sorted by a text column, a changed or added row takes its place at once, and keeps it when
// the filter then changes.
TEST_F(TableViewTest, ChangedRowsKeepTheirPlaceInATextOrder) {
    click_header(kColState);
    // GBK: 检 BCEC < 未 CEB4 < 优 D3C5 < 状 D7B4.
    ASSERT_EQ(shown(), "34215");
    QtWatchTable& t = window_->watch_table();
    t.set_cell(0, kColState, "");
    // An empty state sorts before all the others, and row 0 moves first at once without another
    // header click.
    EXPECT_EQ(shown(), "13425");
    const int added = t.insert_row();
    t.set_cell(added, kColProductId, "106");
    t.set_cell(added, kColState, gbk("其他"));  // 其 C6E4
    // The new row's state 其 falls between 检 and 未, so product 106 lands third.
    EXPECT_EQ(shown(), "136425");
    type_search("1");
    // Every ID contains "1", so the filter change keeps all rows and their order.
    EXPECT_EQ(shown(), "136425");
    click_header(kColState);
    // Descending with no ties left is the exact reverse of the ascending order.
    EXPECT_EQ(shown(), "524631");
}

TEST_F(TableViewTest, DoubleClickOnAHeaderDividerFitsTheColumnToItsContents) {
    QHeaderView* header = view().horizontalHeader();
    ASSERT_EQ(header->sectionSize(kColProductId), 30);
    window_->watch_table().set_cell(2, kColProductId, "600000000103");
    // The last pixel of the 30-pixel section is the divider between it and the next section.
    const int divider = header->sectionViewportPosition(kColProductId) + 30 - 1;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                       QPoint(divider, header->height() / 2));
    const int fitted = header->sectionSize(kColProductId);
    EXPECT_GT(fitted, 30);
    EXPECT_GE(fitted, view().fontMetrics().horizontalAdvance(QStringLiteral("600000000103")));
    // The long ID still ends in 3, so the view's order reads unchanged.
    EXPECT_EQ(shown(), "12345") << "a double click on a divider does not sort";
}

}  // namespace
}  // namespace korvane
