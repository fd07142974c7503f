// The window's hold on its data directory: a second holder is refused with a message; a
// directory where no lock file can be made still opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/window_lock.h"
#include "support/host_doubles.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

TEST(WindowLockTest, ASecondWindowOnTheSameDirectoryIsRefusedWithAMessage) {
    test::TempDir dir("winlock");
    ScriptedDialogs dialogs;
    DataDirLock first = lock_data_dir_for_window(dir.path(), dialogs);
    ASSERT_TRUE(first.held());
    EXPECT_TRUE(dialogs.messages.empty());

    const DataDirLock second = lock_data_dir_for_window(dir.path(), dialogs);
    EXPECT_EQ(second.status(), DataDirLockStatus::kBusy);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, second.message());
    EXPECT_FALSE(second.message().empty());

    first.release();
    EXPECT_TRUE(lock_data_dir_for_window(dir.path(), dialogs).held());
}

TEST(WindowLockTest, ALockFileThatCannotBeMadeDoesNotKeepTheWindowShut) {
    test::TempDir dir("winlock");
    ScriptedDialogs dialogs;
    // A directory where the lock file belongs: no process, root included, can open it.
    std::filesystem::create_directory(data_dir_lock_path(dir.path()));
    const DataDirLock lock = lock_data_dir_for_window(dir.path(), dialogs);
    EXPECT_EQ(lock.status(), DataDirLockStatus::kFailed);
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace korvane
