// Stop signals end the window program as the close prompt's exit choice does: the handler in
// this process, then the real program as a child, ended by each signal.
#include "app/exit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/child_process.h"
#include "files/data_dir_lock.h"
#include "files/file_io.h"
#include "host/event_pump.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

TEST(ExitSignals, EachStopSignalWaitsForTheWindowThenReachesItOnItsThread) {
    for (const int number : kStopSignals) {
        SCOPED_TRACE(number);
        std::vector<int> seen;
        {
            ExitSignals stops;
            ASSERT_TRUE(stops.installed());
            // Before the window is up a signal neither ends the process nor is lost.
            ASSERT_EQ(raise(number), 0);
            QTest::qWait(20);
            EXPECT_TRUE(seen.empty());
            stops.act_with([&](int n) { seen.push_back(n); });
            EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, 5000));
            ASSERT_EQ(raise(number), 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 5000));
            EXPECT_EQ(seen, (std::vector<int>{number, number}));
        }
        // Gone, it leaves the signal as it found it.
        struct sigaction now {};
        sigaction(number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

#ifdef KM_MONITOR_BINARY

// The real program on the offscreen platform, its list file and its end.
class WindowProcessTest : public ::testing::Test {
  protected:
    std::unique_ptr<test::ChildProcess> start() {
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen"};
        for (const char* name : {"MARKET_ITEM_DETAIL_HOST", "MARKET_SHOP_HOST", "MARKET_ITEM_HOST",
                                 "MARKET_CLICK_HOST", "MARKET_COUPON_SITE_HOST", "MARKET_H5_HOST"})
            env.push_back(std::string(name) + "=127.0.0.1:1");
        auto child = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{KM_MONITOR_BINARY, "--data-dir", dir_.string()}, env);
        EXPECT_TRUE(child->started());
        return child;
    }
    // The child holds the data directory: its handlers are installed by then.
    bool wait_for_lock(const test::ChildProcess& child) {
        return QTest::qWaitFor(
            [&] {
                Bytes holder;
                read_file(data_dir_lock_path(dir_), holder);
                return holder.find(std::to_string(child.pid())) != std::string::npos;
            },
            20000);
    }
    static ino_t inode_of(const fs::path& file) {
        struct stat info {};
        return stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    test::TempDir temp_{"signals"};
    fs::path dir_ = temp_.path();
};

TEST_F(WindowProcessTest, AStopSignalSavesTheTableAndEndsWithStatusZero) {
    MemoryWatchTable rows;
    for (const char* id : {"520000000001", "520000000002"}) {
        const int row = rows.insert_row();
        rows.set_cell(row, kColProductId, id);
        rows.set_cell(row, kColTitle, gbk("保温杯"));
        rows.set_cell(row, kColCouponLink, "http://127.0.0.1:1/coupon?activityId=1");
    }
    const fs::path list = dir_ / kListFileName;
    for (const int number : kStopSignals) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(save_list_file(rows, list));
        const Bytes before = [&] {
            Bytes bytes;
            read_file(list, bytes);
            return bytes;
        }();
        const ino_t written = inode_of(list);
        const auto child = start();
        ASSERT_TRUE(wait_for_lock(*child)) << child->err();
        child->signal(number);
        EXPECT_EQ(child->wait_exit(20s), 0) << child->err();
        // Saved: replaced by a new file, whole, with the same rows.
        EXPECT_NE(inode_of(list), written);
        Bytes after;
        ASSERT_TRUE(read_file(list, after));
        EXPECT_EQ(after, before);
    }
}

#endif

}  // namespace
}  // namespace korvane
