// The data-directory lock: a second holder is refused (in this process or another) and told
// who holds it; a holder that is killed leaves nothing stuck.
#include "files/data_dir_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "files/file_io.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Each test gets its own fresh temporary folder, so a lock left over by one test cannot make
// another test see kBusy.
class DataDirLockTest : public ::testing::Test {
  protected:
    test::TempDir dir_{"lock"};

    // Reads whatever the lock file holds at the moment, so tests can check the holder's ID written
    // in it; the result of read_file is not checked.
    Bytes lock_file() const {
        Bytes bytes;
        read_file(data_dir_lock_path(dir_.path()), bytes);
        return bytes;
    }
};

// Exit status of a child that ended normally, or -1.
int exit_code(pid_t child) {
    int status = 0;
    // An error from waitpid and a child ended by a signal both give -1. That keeps them apart from
    // the child's own exit codes 0, 1 and 2.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The lock file holds the holder's pid and a newline. A second acquire from the same process is
// refused too, so holding the lock is not re-entrant. On release the file is emptied, not deleted,
// and the lock can be taken again.
TEST_F(DataDirLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
    DataDirLock first = DataDirLock::acquire(dir_.path());
    // message() is in GBK and is converted only so gtest can print it.
    ASSERT_TRUE(first.held()) << utf8_from_gbk(first.message());
    EXPECT_EQ(lock_file(), std::to_string(::getpid()) + "\n");

    DataDirLock second = DataDirLock::acquire(dir_.path());
    EXPECT_EQ(second.status(), DataDirLockStatus::kBusy);
    EXPECT_EQ(second.holder_pid(), ::getpid());
    const std::string message = utf8_from_gbk(second.message());
    EXPECT_NE(message.find(std::to_string(::getpid())), std::string::npos) << message;
    EXPECT_NE(message.find(dir_.path().string()), std::string::npos) << message;

    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(lock_file(), "");
    EXPECT_TRUE(DataDirLock::acquire(dir_.path()).held());
}

// Moving the lock must not free it when the moved-from object is destroyed at the end of the
// block. Assigning an empty DataDirLock drops the held lock, and the next acquire then succeeds.
TEST_F(DataDirLockTest, MovedLockStaysHeldUntilItsLastOwnerEnds) {
    DataDirLock moved;
    {
        DataDirLock lock = DataDirLock::acquire(dir_.path());
        ASSERT_TRUE(lock.held());
        moved = std::move(lock);
    }
    EXPECT_TRUE(moved.held());
    EXPECT_EQ(DataDirLock::acquire(dir_.path()).status(), DataDirLockStatus::kBusy);
    moved = DataDirLock();
    EXPECT_TRUE(DataDirLock::acquire(dir_.path()).held());
}

TEST_F(DataDirLockTest, AnotherProcessIsRefusedWhileThisOneHoldsIt) {
    DataDirLock lock = DataDirLock::acquire(dir_.path());
    ASSERT_TRUE(lock.held());
    // The forked child tries the lock itself. It must see kBusy and its parent's pid, and it
    // reports the outcome through its exit code. _exit skips atexit handlers and static
    // destructors in the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const DataDirLock other = DataDirLock::acquire(dir_.path());
        ::_exit(other.status() == DataDirLockStatus::kBusy && other.holder_pid() == ::getppid()
                    ? 0
                    : 1);
    }
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_TRUE(lock.held());
}

TEST_F(DataDirLockTest, LockOfAKilledProcessIsFreeAgain) {
    // The pipe makes the parent wait until the child has tried the lock; otherwise the parent
    // could test before the child holds it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        const DataDirLock lock = DataDirLock::acquire(dir_.path());
        const char held = lock.held() ? 'y' : 'n';
        if (::write(ready[1], &held, 1) != 1) ::_exit(2);
        for (;;)
            ::pause();  // until killed, holding the lock
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');

    const DataDirLock refused = DataDirLock::acquire(dir_.path());
    EXPECT_EQ(refused.status(), DataDirLockStatus::kBusy);
    EXPECT_EQ(refused.holder_pid(), child);

    // SIGKILL gives the child no chance to release the lock. The test expects the lock to be free
    // after the child dies, even though the file still names the dead pid.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The dead holder's ID is still in the file; the lock is free all the same.
    EXPECT_EQ(lock_file(), std::to_string(child) + "\n");
    const DataDirLock after = DataDirLock::acquire(dir_.path());
    EXPECT_TRUE(after.held()) << utf8_from_gbk(after.message());
    EXPECT_EQ(lock_file(), std::to_string(::getpid()) + "\n");
}

// A folder that does not exist is reported as kFailed rather than kBusy, with no holder (-1) and a
// non-empty reason.
TEST_F(DataDirLockTest, DirectoryThatDoesNotExistFailsWithAReason) {
    const DataDirLock lock = DataDirLock::acquire(dir_.path() / "missing");
    EXPECT_EQ(lock.status(), DataDirLockStatus::kFailed);
    EXPECT_EQ(lock.holder_pid(), -1);
    EXPECT_FALSE(lock.message().empty());
}

}  // namespace
}  // namespace korvane
