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
#include "app/monitor_pass.h"
#include "app/qt_event_pump.h"
#include "app/qt_watch_table.h"
#include "files/file_io.h"
#include "monitor/monitor_cycle.h"
#include "probes/hosts.h"
#include "shell/settings_file.h"
#include "support/file_faults.h"
#include "support/host_doubles.h"
#include "support/loopback_server.h"
#include "support/small_marketplace.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "watchlist/background_table_saver.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

WatchEntry entry(const char* id, const char* sales) {
    WatchEntry e;
    e.cells[kColTitle] = gbk("商品") + id;
    e.cells[kColProductId] = id;
    e.cells[kColSalesAtAdd] = sales;
    e.cells[kColSalesNow] = sales;
    e.cells[kColCouponLink] = gbk("https://coupon.example/?activityId=") + id;
    return e;
}

Bytes file_bytes(const fs::path& path) {
    Bytes out;
    read_file(path, out);
    return out;
}

bool put_file(const fs::path& path, const Bytes& bytes) {
    return static_cast<bool>(write_file_atomically(path, bytes));
}

Bytes list_of(std::initializer_list<WatchEntry> rows) {
    MemoryWatchTable table;
    table.append_rows(std::vector<WatchEntry>(rows));
    return list_file_bytes(table);
}

class WindowFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = temp_.path(); }

    std::unique_ptr<MainWindow> open_window() {
        auto w = std::make_unique<MainWindow>(dir_);
        w->set_host(&dialogs_, &clipboard_, &links_);
        w->run_creation_sequence();
        w->show();
        QApplication::processEvents();
        return w;
    }
    // The boxes shown so far whose text starts with `start`.
    int boxes_starting(const char* start) const {
        int n = 0;
        for (const auto& m : dialogs_.messages)
            n += m.text.rfind(gbk(start), 0) == 0 ? 1 : 0;
        return n;
    }
    static void save_now(MainWindow& w) {
        w.controller().saver().save(w.watch_table());
        w.controller().saver().flush(std::chrono::seconds(10));
        QApplication::processEvents();
    }

    test::TempDir temp_{"winfiles"};
    fs::path dir_;
    ScriptedDialogs dialogs_;
    MemoryClipboard clipboard_;
    RecordingLinkOpener links_;
};

TEST_F(WindowFilesTest, AFailedSaveIsToldOncePerStreakAndTheOldFileStaysWhole) {
    const Bytes before = list_of({entry("1", "10"), entry("2", "20")});
    ASSERT_TRUE(put_file(dir_ / "data2.db", before));
    auto w = open_window();
    ASSERT_EQ(w->watch_table().row_count(), 2);
    w->watch_table().set_cell(0, 5, "11");

    {
        test::FileFaults faults;
        faults.fail_always("rename", EIO);
        save_now(*w);
        save_now(*w);  // the same cause: no second box
    }
    EXPECT_EQ(boxes_starting("列表文件保存失败"), 1);
    EXPECT_EQ(file_bytes(dir_ / "data2.db"), before);
    ASSERT_FALSE(dialogs_.messages.empty());
    EXPECT_NE(dialogs_.messages.back().text.find("data2.db"), Text::npos);

    save_now(*w);  // the streak ends
    EXPECT_NE(file_bytes(dir_ / "data2.db"), before);
    {
        test::FileFaults faults;
        faults.fail_always("rename", EIO);
        save_now(*w);  // a new streak
    }
    EXPECT_EQ(boxes_starting("列表文件保存失败"), 2);
}

TEST_F(WindowFilesTest, APartialLoadIsToldAndTheOriginalKeptBeforeTheFirstSave) {
    Bytes damaged = list_of({entry("1", "10"), entry("2", "20"), entry("3", "30")});
    const size_t third = damaged.find(gbk("商品3"));
    ASSERT_NE(third, Bytes::npos);
    damaged[third + 2] = '\0';
    ASSERT_TRUE(put_file(dir_ / "data2.db", damaged));

    auto w = open_window();
    const size_t after_load = dialogs_.messages.size();
    EXPECT_EQ(after_load, 1u);
    EXPECT_LT(w->watch_table().row_count(), 3);

    save_now(*w);
    std::vector<fs::path> copies;
    for (const auto& f : fs::directory_iterator(dir_)) {
        if (f.path().filename().string().rfind("data2.db.bak-", 0) == 0) copies.push_back(f.path());
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(file_bytes(copies[0]), damaged);
    EXPECT_EQ(dialogs_.messages.size(), after_load + 1);

    save_now(*w);  // the copy is made once
    EXPECT_EQ(dialogs_.messages.size(), after_load + 1);
}

TEST_F(WindowFilesTest, AnUnreadableSettingsFileIsNeverReplacedAndStartingSaysSo) {
    const Bytes settings = gbk("[软件设置]\r\n检测间隔=7\r\n[别的]\r\n键=值\r\n");
    ASSERT_TRUE(put_file(settings_file_path(dir_), settings));
    test::FileFaults faults;
    faults.fail_always("open", EACCES, settings_file_path(dir_).filename().string());

    auto w = open_window();
    w->controller().set_pauses(0, [](int32_t) { return 60000; });
    w->start_monitoring();
    w->stop_monitoring();
    QtEventPump events;
    w->controller().monitor().shut_down(events);

    EXPECT_EQ(boxes_starting("检测间隔没有保存到配置文件"), 1);
    faults.fail_always("open", 0);
    EXPECT_EQ(file_bytes(settings_file_path(dir_)), settings);
}

TEST_F(WindowFilesTest, APassOfTheMonitorIsSavedToTheListFile) {
    test::LoopbackServer server(
        [](const test::RecordedRequest& r) { return test::small_marketplace(r, "2"); });
    ASSERT_TRUE(server.running());
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    set_market_hosts({at, at, at, at, at, at});

    ASSERT_TRUE(put_file(dir_ / "data2.db", list_of({entry("1", "10")})));
    auto w = open_window();
    w->controller().set_pauses(0, [](int32_t) { return 60000; });
    ASSERT_TRUE(test::run_one_monitor_pass(*w));  // the pass's save is posted, and ran
    w->controller().saver().flush(std::chrono::seconds(10));
    set_market_hosts(default_market_hosts());

    MemoryWatchTable saved;
    QtEventPump events;
    load_list_file(saved, dir_ / "data2.db", events);
    ASSERT_EQ(saved.row_count(), 1);
    EXPECT_EQ(saved.get_cell(0, 5), "150");
}

}  // namespace
}  // namespace korvane
