// The list file store: a load that could not take the whole file makes the next save (or
// removal) keep the old file beside it first, once; a copy that cannot be made stops the save;
// failures are told once per streak.
#include "watchlist/list_file_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "files/file_io.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "watchlist/list_file_messages.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr DateTime kNow{2026, 12, 12, 14, 30, 0};
const char* const kBackupName = "data2.db.bak-20261212-143000";

Bytes a_record(const std::string& tag) {
    Text out;
    for (int k = 1; k <= 13; ++k) {
        if (k > 1) out += gbk("-QXT分割-");
        out += "{Vek}" + tag + std::to_string(k);
    }
    return out + gbk("=QXT分割=");
}

class ListFileStoreTest : public ::testing::Test {
  protected:
    ListFileStoreTest() : temp_("store"), dir_(temp_.path()), file_(dir_ / kListFileName) {}

    // A fresh session on `original`: the file written, a new store, the table loaded.
    ListFileLoad start(const Bytes& original,
                       const std::function<void(test::FileFaults&)>& during_load = {}) {
        for (const auto& e : fs::directory_iterator(dir_))
            fs::remove_all(e.path());
        std::ofstream(file_, std::ios::binary) << original;
        store_ = std::make_unique<ListFileStore>(file_, [] { return kNow; });
        table_ = std::make_unique<MemoryWatchTable>();
        NoEventPump events;
        test::FileFaults faults;
        if (during_load) during_load(faults);
        return store_->load(*table_, events);
    }
    void add_row() {
        WatchEntry e;
        for (int k = 1; k <= 13; ++k)
            e.cells[k] = "new" + std::to_string(k);
        table_->append_rows({e});
    }
    Bytes contents(const fs::path& p) const {
        Bytes b;
        EXPECT_TRUE(read_file(p, b)) << p;
        return b;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempDir temp_;
    fs::path dir_;
    fs::path file_;
    std::unique_ptr<ListFileStore> store_;
    std::unique_ptr<MemoryWatchTable> table_;
};

TEST_F(ListFileStoreTest, AWholeLoadOwesNoCopy) {
    const ListFileLoad load = start(a_record("a") + a_record("b"));
    EXPECT_TRUE(load.whole());
    EXPECT_EQ(list_file_load_text(load), "");
    EXPECT_FALSE(store_->backup_owed());
    add_row();
    const ListFileSave saved = store_->save(*table_);
    EXPECT_TRUE(saved.result);
    EXPECT_TRUE(saved.backup.empty());
    EXPECT_EQ(names(), std::vector<std::string>{"data2.db"});
    EXPECT_EQ(contents(file_), list_file_bytes(*table_));
}

struct PartialCase {
    const char* name;
    Bytes original;
    std::function<void(test::FileFaults&)> during_load;
    int rows;
};

class PartialLoadTest : public ListFileStoreTest,
                        public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialLoadTest, TheFirstSaveKeepsTheOriginalBesideItOnce) {
    const PartialCase& c = GetParam();
    const ListFileLoad load = start(c.original, c.during_load);
    EXPECT_FALSE(load.whole());
    EXPECT_EQ(load.rows, c.rows);
    EXPECT_NE(list_file_load_text(load), "");
    EXPECT_TRUE(store_->backup_owed());

    add_row();
    const ListFileSave first = store_->save(*table_);
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.backup, dir_ / kBackupName);
    EXPECT_EQ(contents(dir_ / kBackupName), c.original);
    EXPECT_EQ(contents(file_), list_file_bytes(*table_));
    EXPECT_EQ(list_file_backup_text(file_, first.backup),
              gbk("保存前已把原来的“data2.db”备份为“data2.db.bak-20261212-143000”。"));
    EXPECT_FALSE(store_->backup_owed());

    add_row();
    const ListFileSave second = store_->save(*table_);
    ASSERT_TRUE(second.result);
    EXPECT_TRUE(second.backup.empty()) << "said once";
    EXPECT_EQ(names(), (std::vector<std::string>{"data2.db", kBackupName}));
    EXPECT_EQ(contents(dir_ / kBackupName), c.original);
}

TEST_P(PartialLoadTest, ClearingTheTableKeepsTheOriginalBesideItToo) {
    const PartialCase& c = GetParam();
    start(c.original, c.during_load);
    const ListFileSave removed = store_->remove();
    ASSERT_TRUE(removed.result);
    EXPECT_EQ(removed.backup, dir_ / kBackupName);
    EXPECT_EQ(names(), std::vector<std::string>{kBackupName});
    EXPECT_EQ(contents(dir_ / kBackupName), c.original);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartialLoadTest,
    ::testing::Values(
        PartialCase{"ARecordSkipped", a_record("a") + "{Vek}short" + gbk("=QXT分割="), {}, 1},
        PartialCase{"AZeroByte", a_record("a") + Bytes(1, '\0') + a_record("b"), {}, 1},
        PartialCase{"AReadErrorPartWay", a_record("a") + a_record("b") + a_record("c"),
                    [](test::FileFaults& f) { f.read_error_after = 300; }, 1},
        PartialCase{"NotReadableAtAll", a_record("a"),
                    [](test::FileFaults& f) { f.fail_always("open", EACCES, kListFileName); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListFileStoreTest, ACopyThatCannotBeMadeStopsTheSaveUntilItCan) {
    const Bytes original = a_record("a") + Bytes(1, '\0') + "tail";
    start(original);
    std::vector<ListFileSave> heard;
    store_->set_observer([&](const ListFileSave& s) {
        heard.push_back(s);
        // The store is free again when it tells.
        EXPECT_FALSE(s.result.ok() && store_->backup_owed());
    });
    add_row();
    {
        // No hard links here, and the folder takes no new files.
        test::FileFaults faults;
        faults.fail_always("link", EXDEV);
        faults.fail_always("open", EROFS);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const ListFileSave s = store_->save(*table_);
            EXPECT_FALSE(s.result);
            EXPECT_EQ(s.result.step, FileStep::backup);
            EXPECT_EQ(s.result.error_number, EROFS);
            EXPECT_EQ(s.result.file, file_);
            EXPECT_EQ(s.opens_failure_streak, attempt == 0);
            EXPECT_TRUE(s.backup.empty());
        }
    }
    EXPECT_EQ(contents(file_), original) << "the file the copy was for stays as it was";
    EXPECT_EQ(names(), std::vector<std::string>{"data2.db"});
    EXPECT_TRUE(store_->backup_owed());

    const ListFileSave ok = store_->save(*table_);
    ASSERT_TRUE(ok.result);
    EXPECT_FALSE(ok.opens_failure_streak);
    EXPECT_EQ(ok.backup, dir_ / kBackupName);
    EXPECT_EQ(contents(dir_ / kBackupName), original);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_TRUE(heard[0].opens_failure_streak);
    EXPECT_EQ(heard[3].backup, dir_ / kBackupName);

    // A new streak opens with the next failure.
    test::FileFaults faults;
    faults.fail_always("write", ENOSPC);
    EXPECT_TRUE(store_->save(*table_).opens_failure_streak);
    EXPECT_FALSE(store_->save(*table_).opens_failure_streak);
}

// Every call of the first save after a partial load fails in turn, with hard links and with
// copies: the list file keeps its original bytes until a save succeeds, a backup is either
// whole or absent (and then still owed), and no temporary file is left.
class BackupSaveTortureTest : public ListFileStoreTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(BackupSaveTortureTest, EveryFailingCallLeavesTheFilesWhole) {
    const bool hard_links = GetParam();
    const Bytes original = a_record("a") + "{Vek}short" + gbk("=QXT分割=") + a_record("b");
    Bytes saved;
    test::TortureSteps steps;
    steps.prepare = [&] {
        start(original);
        add_row();
        saved = list_file_bytes(*table_);
    };
    steps.configure = [&](test::FileFaults& faults) {
        if (!hard_links) faults.fail_always("link", EXDEV);
        faults.largest_read = 64;
        faults.largest_write = 100;
    };
    steps.attempt = [&] { return store_->save(*table_).result; };
    steps.whole = [&](const test::FileFaults::Call& failed, const FileResult& result) {
        // Failures of the temporary files' calls, of the renames and of reading the original
        // for a copy are always reported. (A failed hard link falls back to a copy, a name
        // that cannot be looked at is passed over, and the folder flush follows a done rename.)
        if (failed.file.find(".tmp-") != std::string::npos || failed.name == "rename" ||
            failed.name == "read") {
            EXPECT_FALSE(result.ok()) << failed.name << " " << failed.file;
        }
        if (!result.ok()) {
            EXPECT_EQ(result.error_number, failed.failed_with) << failed.name;
        }
        bool whole = true;
        std::vector<std::string> backups;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name == kListFileName) continue;
            if (name.rfind("data2.db.bak-", 0) != 0 || name.find(".tmp-") != std::string::npos) {
                ADD_FAILURE() << "left behind: " << name;
                whole = false;
                continue;
            }
            backups.push_back(name);
            whole = whole && contents(e.path()) == original;
        }
        whole = whole && contents(file_) == (result.ok() ? saved : original);
        // A backup exists exactly when it is no longer owed.
        whole = whole && backups.size() <= 1 && store_->backup_owed() == backups.empty();
        if (result.ok()) whole = whole && backups.size() == 1;
        return whole;
    };
    const test::TortureTally tally = test::torture_every_call(steps);
    std::printf(
        "[ torture  ] first save after a partial load, backup by %s: %d file calls; "
        "%d failures tried, %d reported as failed, files found whole after %d\n",
        hard_links ? "hard link" : "copy", tally.calls, tally.failures_tried,
        tally.failures_reported, tally.files_whole);
    EXPECT_GT(tally.calls, 10);
    EXPECT_EQ(tally.files_whole, tally.failures_tried);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupSaveTortureTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "HardLink" : "Copy");
});

}  // namespace
}  // namespace korvane
