// The window's hold on its data directory: a second holder is refused with a message unless
// the first one comes forward when asked; a directory where no lock file can be made still
// opens.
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
    WindowLock first = lock_data_dir_for_window(dir.path(), dialogs);
    ASSERT_TRUE(first.lock.held());
    EXPECT_TRUE(dialogs.messages.empty());

    const WindowLock second = lock_data_dir_for_window(dir.path(), dialogs);
    EXPECT_EQ(second.lock.status(), DataDirLockStatus::kBusy);
    EXPECT_FALSE(second.handed_over);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, second.lock.message());
    EXPECT_FALSE(second.lock.message().empty());

    first.lock.release();
    EXPECT_TRUE(lock_data_dir_for_window(dir.path(), dialogs).lock.held());
}

TEST(WindowLockTest, TheHolderIsAskedOnlyWhenBusyAndAMessageOnlyWhenItDoesNotAnswer) {
    const struct {
        bool holder_answers;
        bool handed_over;
        size_t messages;
    } cases[] = {{true, true, 0}, {false, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder_answers);
        test::TempDir dir("winlock");
        ScriptedDialogs dialogs;
        int asked = 0;
        const auto summon = [&] {
            ++asked;
            return c.holder_answers;
        };
        WindowLock first = lock_data_dir_for_window(dir.path(), dialogs, summon);
        ASSERT_TRUE(first.lock.held());
        EXPECT_EQ(asked, 0) << "a free directory asks nobody";

        const WindowLock second = lock_data_dir_for_window(dir.path(), dialogs, summon);
        EXPECT_EQ(second.lock.status(), DataDirLockStatus::kBusy);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(second.handed_over, c.handed_over);
        EXPECT_EQ(dialogs.messages.size(), c.messages);
    }
}

TEST(WindowLockTest, ALockFileThatCannotBeMadeDoesNotKeepTheWindowShut) {
    test::TempDir dir("winlock");
    ScriptedDialogs dialogs;
    // A directory where the lock file belongs: no process, root included, can open it.
    std::filesystem::create_directory(data_dir_lock_path(dir.path()));
    const WindowLock lock = lock_data_dir_for_window(dir.path(), dialogs, [] { return true; });
    EXPECT_EQ(lock.lock.status(), DataDirLockStatus::kFailed);
    EXPECT_FALSE(lock.handed_over);
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace korvane
