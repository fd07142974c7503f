// The window's view across restarts: place and size, column widths and order, kept in their
// own section of 配置.ini with every other line of the file as it was.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/main_window.h"
#include "app/view_settings_keeper.h"
#include "app/watch_table_view.h"
#include "files/file_io.h"
#include "shell/settings_file.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "watchlist/watch_table.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

const QRect kScreen(0, 0, 1920, 1040);

class RememberedViewTest : public ::testing::Test {
  protected:
    RememberedViewTest() : temp_("remember"), dir_(temp_.path()) {}

    std::unique_ptr<MainWindow> open() {
        auto w = std::make_unique<MainWindow>(dir_);
        // Set before run_creation_sequence, because the restored place is already final when open
        // returns; the fixed 1920 × 1040 area keeps the results independent of the test machine's
        // screens.
        w->view_settings().set_screen_area([](const QRect&) { return kScreen; });
        w->run_creation_sequence();
        return w;
    }
    static QHeaderView& header(MainWindow& w) { return *w.watch_table_view().horizontalHeader(); }
    // Reads the whole file as raw bytes, so GBK text can be matched against gbk() literals byte
    // for byte.
    Bytes settings_bytes() const {
        Bytes bytes;
        read_file(settings_file_path(dir_), bytes);
        return bytes;
    }

    test::TempDir temp_;
    fs::path dir_;
};

TEST_F(RememberedViewTest, WidthsOrderAndPlaceSurviveARestart) {
    const Bytes before = gbk("; 注释\r\n[软件设置]\r\n间隔=25\r\n[提醒设置]\r\n桌面提醒=0\r\n");
    // Written in binary so the \r\n line ends reach the file unchanged.
    std::ofstream(settings_file_path(dir_), std::ios::binary) << before;
    {
        auto w = open();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        header(*w).resizeSection(kColProductId, 140);
        header(*w).moveSection(header(*w).visualIndex(kColState), 1);
        w->setGeometry(60, 70, 1100, 700);
        // Written a second after the last change.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return settings_bytes().find(gbk("[窗口布局]")) != std::string::npos; }, 5000));
        // A change just before the exit is kept too.
        header(*w).resizeSection(kColCheckTime, 260);
        // Ends the window inside this block; the reopened window below must still show the 260
        // width set less than a second earlier.
        w->process_end().keep();
    }
    const Bytes after = settings_bytes();
    // Starting with `before` means the new section was added after every existing line and none of
    // them was rewritten.
    EXPECT_EQ(after.rfind(before, 0), 0u) << "every other line kept as it was";
    EXPECT_NE(after.find(gbk("窗口位置=60,70,1100,700")), std::string::npos);

    auto w = open();
    EXPECT_EQ(w->geometry(), QRect(60, 70, 1100, 700));
    EXPECT_EQ(header(*w).sectionSize(kColProductId), 140);
    EXPECT_EQ(header(*w).sectionSize(kColCheckTime), 260);
    EXPECT_EQ(header(*w).sectionSize(kColTitle), 100) << "the others keep their widths";
    // After the move, kColState sits at visual position 1, between kColNumber and kColQq.
    EXPECT_EQ(header(*w).logicalIndex(1), kColState);
    EXPECT_EQ(header(*w).logicalIndex(0), kColNumber);
    EXPECT_EQ(header(*w).logicalIndex(2), kColQq);
}

TEST_F(RememberedViewTest, NothingIsWrittenWhileTheUserChangesNothing) {
    auto w = open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Waits past the save delay, so any pending save would already have happened.
    QTest::qWait(ViewSettingsKeeper::kSaveDelayMs + 300);
    w->process_end().keep();
    // The test wrote no file, so opening, showing and closing the window must not create one.
    EXPECT_FALSE(fs::exists(settings_file_path(dir_)));
}

TEST_F(RememberedViewTest, AnUnreadableSettingsFileIsNeverReplaced) {
    fs::create_directories(settings_file_path(dir_));  // a folder where the file should be
    auto w = open();
    header(*w).resizeSection(kColTitle, 300);
    // Forces the save now instead of after the delay.
    w->view_settings().flush();
    EXPECT_TRUE(fs::is_directory(settings_file_path(dir_)));
    EXPECT_TRUE(fs::is_empty(settings_file_path(dir_)));
}

TEST_F(RememberedViewTest, AWindowLeftOnAScreenThatIsGoneOpensInItsFirstPlace) {
    const struct {
        const char* lines;
        QRect expected;
        bool maximised;
    } cases[] = {
        {"窗口位置=3000,50,1034,661\r\n", QRect(50, 50, 1034, 661), false},
        {"窗口位置=100,-500,1034,661\r\n", QRect(50, 50, 1034, 661), false},
        // Moved onto the screen before its frame is known: with room for one.
        {"窗口位置=1200,600,1034,661\r\n", QRect(878, 371, 1034, 661), false},
        {"窗口位置=10,20,2400,1200\r\n最大化=1\r\n", QRect(8, 40, 1904, 992), true},
    };
    // For 1200,600 the expected place comes from 1920 − 1034 = 886 and 1040 − 661 = 379, each less
    // 8, giving 878,371; the maximised case restores 1904 × 992 at 8,40.
    for (const auto& c : cases) {
        std::ofstream(settings_file_path(dir_), std::ios::binary)
            << gbk("[窗口布局]\r\n") + gbk(c.lines);
        auto w = open();
        EXPECT_EQ(w->geometry(), c.expected) << c.lines;
        EXPECT_EQ(w->isMaximized(), c.maximised) << c.lines;
    }
}

}  // namespace
}  // namespace korvane
