// What the window tells the user about its files: a failed save once per streak, a partial
// load and the copy kept of it, an interval that could not be saved; and that the monitor's
// results reach the list file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "app/main_window.h"
#include "app/qt_event_pump.h"
#include "app/qt_watch_table.h"
#include "files/file_io.h"
#include "shell/settings_file.h"
#include "support/file_faults.h"
#include "support/qt/window_fixture.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A row whose title is "商品" plus the id, with the same sales at add and now, and a coupon link
// ending in the id.
WatchEntry entry(const char* id, const char* sales) {
    WatchEntry e;
    e.cells[kColTitle] = gbk("商品") + id;
    e.cells[kColProductId] = id;
    e.cells[kColSalesAtAdd] = sales;
    e.cells[kColSalesNow] = sales;
    e.cells[kColCouponLink] = gbk("https://coupon.example/?activityId=") + id;
    return e;
}

// A failed read is not reported; the result is then whatever read_file left in out, which starts
// empty.
Bytes file_bytes(const fs::path& path) {
    Bytes out;
    read_file(path, out);
    return out;
}

bool put_file(const fs::path& path, const Bytes& bytes) {
    return static_cast<bool>(write_file_atomically(path, bytes));
}

// The bytes a list file of these rows has, built through a memory table, for planting or comparing
// files.
Bytes list_of(std::initializer_list<WatchEntry> rows) {
    MemoryWatchTable table;
    table.append_rows(std::vector<WatchEntry>(rows));
    return list_file_bytes(table);
}

class WindowFilesTest : public test::WindowFixture {
  protected:
    // The boxes shown so far whose text starts with `start`.
    int boxes_starting(const char* start) const {
        // rfind at position 0 is a prefix test: only boxes that begin with gbk(start) are counted.
        int n = 0;
        for (const auto& m : dialogs_.messages)
            n += m.text.rfind(gbk(start), 0) == 0 ? 1 : 0;
        return n;
    }
    // Queues a save, waits up to 10 s for it, then runs pending events so the message box a
    // failure raises is shown before the test checks.
    static void save_now(MainWindow& w) {
        w.controller().saver().save(w.watch_table());
        w.controller().saver().flush(std::chrono::seconds(10));
        QApplication::processEvents();
    }
};

TEST_F(WindowFilesTest, AFailedSaveIsToldOncePerStreakAndTheOldFileStaysWhole) {
    const Bytes before = list_of({entry("1", "10"), entry("2", "20")});
    ASSERT_TRUE(put_file(dir() / "data2.db", before));
    MainWindow& w = open_window();
    ASSERT_EQ(w.watch_table().row_count(), 2);
    // A changed cell, so each later save has something new to write.
    w.watch_table().set_cell(0, 5, "11");

    {
        // Faults hold only inside this block: every rename fails with EIO, so the atomic write
        // never replaces the file.
        test::FileFaults faults;
        faults.fail_always("rename", EIO);
        save_now(w);
        save_now(w);  // the same cause: no second box
    }
    EXPECT_EQ(boxes_starting("列表文件保存失败"), 1);
    EXPECT_EQ(file_bytes(dir() / "data2.db"), before);
    ASSERT_FALSE(dialogs_.messages.empty());
    EXPECT_NE(dialogs_.messages.back().text.find("data2.db"), Text::npos);

    // With no faults the save goes through and ends the streak, so the next failure starts a new
    // one and gets its own box.
    save_now(w);  // the streak ends
    EXPECT_NE(file_bytes(dir() / "data2.db"), before);
    {
        test::FileFaults faults;
        faults.fail_always("rename", EIO);
        save_now(w);  // a new streak
    }
    EXPECT_EQ(boxes_starting("列表文件保存失败"), 2);
}

TEST_F(WindowFilesTest, APartialLoadIsToldAndTheOriginalKeptBeforeTheFirstSave) {
    Bytes damaged = list_of({entry("1", "10"), entry("2", "20"), entry("3", "30")});
    // A NUL two bytes into the third row's title damages that row, so the load keeps fewer than
    // three rows and tells the user once.
    const size_t third = damaged.find(gbk("商品3"));
    ASSERT_NE(third, Bytes::npos);
    damaged[third + 2] = '\0';
    ASSERT_TRUE(put_file(dir() / "data2.db", damaged));

    MainWindow& w = open_window();
    const size_t after_load = dialogs_.messages.size();
    EXPECT_EQ(after_load, 1u);
    EXPECT_LT(w.watch_table().row_count(), 3);

    // The first save first keeps one data2.db.bak- copy holding the damaged bytes, and tells the
    // user in one more box.
    save_now(w);
    std::vector<fs::path> copies;
    for (const auto& f : fs::directory_iterator(dir())) {
        if (f.path().filename().string().rfind("data2.db.bak-", 0) == 0) copies.push_back(f.path());
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(file_bytes(copies[0]), damaged);
    EXPECT_EQ(dialogs_.messages.size(), after_load + 1);

    save_now(w);  // the copy is made once
    EXPECT_EQ(dialogs_.messages.size(), after_load + 1);
}

TEST_F(WindowFilesTest, AnUnreadableSettingsFileIsNeverReplacedAndStartingSaysSo) {
    const Bytes settings = gbk("[软件设置]\r\n检测间隔=7\r\n[别的]\r\n键=值\r\n");
    ASSERT_TRUE(put_file(settings_file_path(dir()), settings));
    test::FileFaults faults;
    // Only opens of the settings file's name fail, with EACCES, so the window can neither read nor
    // write it.
    faults.fail_always("open", EACCES, settings_file_path(dir()).filename().string());

    MainWindow& w = open_window();
    // Starting tries to save the interval, which fails; stop and shut_down end the run before the
    // boxes are counted.
    w.start_monitoring();
    w.stop_monitoring();
    QtEventPump events;
    controller().shut_down(events);

    EXPECT_EQ(boxes_starting("检测间隔没有保存到配置文件"), 1);
    // Error 0 ends the fault, so the file can be read back and compared with what was planted.
    faults.fail_always("open", 0);
    EXPECT_EQ(file_bytes(settings_file_path(dir())), settings);
}

TEST_F(WindowFilesTest, APassOfTheMonitorIsSavedToTheListFile) {
    ASSERT_TRUE(put_file(dir() / "data2.db", list_of({entry("1", "10")})));
    MainWindow& w = open_window();
    ASSERT_TRUE(run_one_pass());  // the pass's save is posted, and ran
    w.controller().saver().flush(std::chrono::seconds(10));

    MemoryWatchTable saved;
    QtEventPump events;
    // Loaded back from disk into a memory table, so the check sees the saved file and not the
    // window's table.
    load_list_file(saved, dir() / "data2.db", events);
    ASSERT_EQ(saved.row_count(), 1);
    EXPECT_EQ(saved.get_cell(0, 5), "150");
}

}  // namespace
}  // namespace korvane
