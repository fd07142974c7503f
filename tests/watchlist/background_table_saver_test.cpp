// The window's saver: snapshots taken on the caller's thread, written behind, newest last.
#include "watchlist/background_table_saver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "files/file_io.h"
#include "support/temp_dir.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own temporary directory, with file_ as the list file path inside it and an
// in-memory table that tests grow row by row.
class BackgroundTableSaverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_ = std::make_unique<test::TempDir>("saver");
        file_ = temp_->path() / kListFileName;
    }
    Bytes on_disk() const {
        Bytes b;
        read_file(file_, b);
        return b;
    }
    // Each added row carries a distinct product id, so each save follows a table whose bytes
    // differ from the last.
    void add_row(const Text& id) { table_.set_cell(table_.insert_row(), kColProductId, id); }

    std::unique_ptr<test::TempDir> temp_;
    fs::path file_;
    MemoryWatchTable table_;
};

TEST_F(BackgroundTableSaverTest, EachRequestLandsInOrderAndTheNewestWins) {
    std::mutex m;
    std::vector<ListFileSave> results;
    ListFileStore store(file_);
    // The observer may be called on the saver's own thread, so results is guarded by the mutex.
    store.set_observer([&](const ListFileSave& r) {
        std::lock_guard lock(m);
        results.push_back(r);
    });
    BackgroundTableSaver saver(store);
    std::vector<Bytes> versions;
    for (int i = 0; i < 200; ++i) {
        add_row(std::to_string(i));
        saver.save(table_);
        // The bytes are taken right after save returns; the test expects the saver's snapshot of
        // this moment, unaffected by rows added later.
        versions.push_back(list_file_bytes(table_));
    }
    // flush returns true once all queued work is written within the time limit.
    ASSERT_TRUE(saver.flush(10s));
    EXPECT_EQ(on_disk(), versions.back());
    {
        std::lock_guard lock(m);
        ASSERT_FALSE(results.empty());
        EXPECT_LE(results.size(), versions.size()) << "superseded snapshots are skipped";
        for (const ListFileSave& r : results)
            EXPECT_TRUE(r.result.ok());
    }

    // Clearing removes the file; a save after it writes it again, and whichever came last
    // decides.
    saver.remove();
    ASSERT_TRUE(saver.flush(10s));
    EXPECT_FALSE(file_exists(file_));
    saver.remove();
    saver.save(table_);
    ASSERT_TRUE(saver.flush(10s));
    EXPECT_EQ(on_disk(), versions.back());
    // A save followed by a remove must end with no file, because the request made last decides.
    saver.save(table_);
    saver.remove();
    ASSERT_TRUE(saver.flush(10s));
    EXPECT_FALSE(file_exists(file_));
}

TEST_F(BackgroundTableSaverTest, AFailedWriteIsReportedAndTheNextRequestTriesAgain) {
    // A "directory" that is a plain file: no write beneath it can succeed, not even as root.
    const fs::path blocker = temp_->path() / "not-a-directory";
    std::ofstream(blocker) << "x";
    std::atomic<int> failures{0};
    std::atomic<int> successes{0};
    std::atomic<int> streaks{0};
    ListFileStore store(blocker / kListFileName);
    store.set_observer([&](const ListFileSave& r) {
        (r.result.ok() ? successes : failures)++;
        // opens_failure_streak is set only on the first failure of a run, so two failures in a row
        // add up to one.
        streaks += r.opens_failure_streak;
    });
    {
        BackgroundTableSaver saver(store);
        add_row("1");
        saver.save(table_);
        ASSERT_TRUE(saver.flush(10s));
        EXPECT_EQ(failures, 1);
        saver.save(table_);
        ASSERT_TRUE(saver.flush(10s));
        EXPECT_EQ(failures, 2);
    }
    EXPECT_EQ(successes, 0);
    // Checked after the saver is destroyed, so no write of its own can still be pending.
    EXPECT_EQ(streaks, 1) << "one streak of failures, one message";
}

TEST_F(BackgroundTableSaverTest, PendingWorkIsDoneBeforeTheSaverGoes) {
    ListFileStore store(file_);
    {
        BackgroundTableSaver saver(store);
        add_row("last");
        saver.save(table_);
    }
    // No flush is called: destroying the saver must write the queued snapshot before it returns.
    EXPECT_EQ(on_disk(), list_file_bytes(table_));
}

}  // namespace
}  // namespace korvane
