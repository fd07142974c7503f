// One window per data folder: a second window started on the folder brings the first one
// forward and ends with status 0; a --watch holding the folder still refuses it with status 2
// and its message.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qt_text.h"
#include "app/window_summons.h"
#include "cli/child_process.h"
#include "files/data_dir_lock.h"
#include "files/file_io.h"
#include "support/qt/window_fixture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The name is taken from the folder as resolved, so ".", a symlink to the folder, a "x/.." detour
// and a trailing empty part all give one name. The "new" case shows that a folder that does not
// exist yet still gets the same name through the link, while two different folders get different
// names.
TEST(SummonsSocketName, OneNamePerFolderHoweverItIsWritten) {
    test::TempDir a("summons-a");
    test::TempDir b("summons-b");
    const fs::path link = a.path() / "link";
    fs::create_directory_symlink(b.path(), link);
    EXPECT_EQ(summons_socket_name(a.path()), summons_socket_name(a.path() / "."));
    EXPECT_EQ(summons_socket_name(b.path()), summons_socket_name(link));
    EXPECT_EQ(summons_socket_name(b.path()), summons_socket_name(b.path() / "x" / ".."));
    EXPECT_EQ(summons_socket_name(b.path() / "new"), summons_socket_name(link / "new" / ""));
    EXPECT_NE(summons_socket_name(a.path()), summons_socket_name(b.path()));
}

// With no listener on a fresh folder, the summons returns false within two seconds, so a first
// start on a folder is not held up by waiting for an answer.
TEST(SummonRunningWindow, NobodyListeningIsAnsweredAtOnce) {
    test::TempDir dir("summons");
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(summon_running_window(dir.path()));
    EXPECT_LT(clock.elapsed(), 2000);
}

#ifdef KM_MONITOR_BINARY

// The real program, offscreen, its marketplace hosts on a loopback port nobody listens on.
class SecondWindowTest : public test::WindowFixture {
  protected:
    // Each marketplace host variable is pointed at the unanswered loopback port. The binary is put
    // in front of the arguments as the program name. A child that fails to start is recorded as a
    // test failure but is still returned, so the caller's waits fail on their own.
    std::unique_ptr<test::ChildProcess> start(std::vector<std::string> args) {
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen"};
        for (const char* name : {"MARKET_ITEM_DETAIL_HOST", "MARKET_SHOP_HOST", "MARKET_ITEM_HOST",
                                 "MARKET_CLICK_HOST", "MARKET_COUPON_SITE_HOST", "MARKET_H5_HOST"})
            env.push_back(std::string(name) + "=127.0.0.1:1");
        args.insert(args.begin(), KM_MONITOR_BINARY);
        auto child = std::make_unique<test::ChildProcess>(args, env);
        EXPECT_TRUE(child->started());
        return child;
    }
    // The child's exit status, with this process's events served meanwhile.
    static std::optional<int> wait_exit(test::ChildProcess& child, std::chrono::seconds limit) {
        std::optional<int> status;
        // The child is polled in 10 ms slices inside qWaitFor, so this process keeps serving
        // events meanwhile; the listener in this process needs that to answer a summons. If the
        // limit passes first, the result is nullopt, not a status.
        const bool ended = QTest::qWaitFor(
            [&] {
                status = child.wait_exit(10ms);
                return status.has_value();
            },
            static_cast<int>(std::chrono::milliseconds(limit).count()));
        if (!ended) return std::nullopt;
        return status;
    }
    bool wait_for_lock(const test::ChildProcess& child) {
        return QTest::qWaitFor(
            [&] {
                // The lock file is read again on every poll and the wait ends once it contains the
                // child's pid as text. A read that fails leaves holder empty, and the poll simply
                // tries again for up to 20 s.
                Bytes holder;
                read_file(data_dir_lock_path(dir()), holder);
                return holder.find(std::to_string(child.pid())) != std::string::npos;
            },
            20000);
    }
    bool wait_for_socket() {
        QString socket = summons_socket_name(dir());
        // A socket name without a leading slash is looked for under the temporary directory, so it
        // is made into a full path before the file is checked.
        if (!socket.startsWith(QLatin1Char('/'))) socket = QDir::tempPath() + "/" + socket;
        return QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000);
    }
};

TEST_F(SecondWindowTest, ASecondWindowBringsTheFirstForwardAndEndsWithStatusZero) {
    enum class Away { hidden, minimised };
    // The same summons is tried once with the first window hidden and once with it minimised. Both
    // end with it visible, not minimised and active.
    for (const Away away : {Away::hidden, Away::minimised}) {
        SCOPED_TRACE(away == Away::hidden ? "hidden" : "minimised");
        // The first window as main makes it: the folder's lock, then the listener.
        DataDirLock held = DataDirLock::acquire(dir());
        ASSERT_TRUE(held.held());
        MainWindow& first = open_window(away == Away::hidden ? Shown::no : Shown::yes);
        SummonsListener listener(dir(), [&first] { bring_window_forward(&first); });
        ASSERT_TRUE(listener.listening());
        if (away == Away::minimised) first.showMinimized();
        ASSERT_EQ(first.isVisible(), away == Away::minimised);
        ASSERT_EQ(first.isMinimized(), away == Away::minimised);
        QSignalSpy summoned(&listener, &SummonsListener::summoned);

        // The second program is started with no command besides the folder. It must find the
        // listener and exit 0, and the listener must report exactly one summons.
        const auto second = start({"--data-dir", dir().string()});
        EXPECT_EQ(wait_exit(*second, 30s), 0) << second->err();
        EXPECT_EQ(summoned.count(), 1);
        EXPECT_TRUE(first.isVisible());
        EXPECT_FALSE(first.isMinimized());
        EXPECT_TRUE(first.windowState().testFlag(Qt::WindowActive));
        // Dropping the window here, and the lock and listener at the end of the pass, lets the
        // next pass take the folder again.
        window_.reset();
    }
}

TEST_F(SecondWindowTest, TwoProgramsOnOneFolderLeaveOneWindow) {
    // The first program runs hidden. The second is started only once the first holds the lock and
    // its socket exists, so it can actually be summoned.
    const auto first = start({"--hidden", "--data-dir", dir().string()});
    ASSERT_TRUE(wait_for_lock(*first)) << first->err();
    ASSERT_TRUE(wait_for_socket());
    const auto second = start({"--data-dir", dir().string()});
    EXPECT_EQ(second->wait_exit(30s), 0) << second->err();
    // The first program is still running and still named in the lock file after the second has
    // ended; SIGTERM then ends it with status 0.
    EXPECT_FALSE(first->wait_exit(0ms).has_value()) << "the first window goes on";
    Bytes holder;
    read_file(data_dir_lock_path(dir()), holder);
    EXPECT_NE(holder.find(std::to_string(first->pid())), std::string::npos);
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait_exit(30s), 0) << first->err();
}

TEST_F(SecondWindowTest, AWatchHoldingTheFolderStillRefusesTheWindowWithItsMessage) {
    const auto watch = start({"--watch", "--data-dir", dir().string()});
    ASSERT_TRUE(wait_for_lock(*watch)) << watch->err();
    // What the window says is what the lock says to anyone who finds it busy.
    const DataDirLock busy = DataDirLock::acquire(dir());
    ASSERT_EQ(busy.status(), DataDirLockStatus::kBusy);
    const std::string message = to_qstring(busy.message()).toStdString();
    ASSERT_FALSE(message.empty());

    const auto window = start({"--data-dir", dir().string()});
    // The message goes to standard error before its box, which then waits for the user; a
    // stop signal closes the box as its OK button would.
    std::optional<int> status;
    // The child is polled for up to 300 × 100 ms. Once its message shows on standard error it gets
    // SIGTERM, and polling continues until it exits, which must be with status 2.
    for (int tries = 0; tries < 300 && !status; ++tries) {
        status = window->wait_exit(100ms);
        if (!status && window->err().find(message) != std::string::npos) window->signal(SIGTERM);
    }
    EXPECT_EQ(status, 2) << window->err();
    EXPECT_NE(window->err().find(message), std::string::npos) << window->err();
    EXPECT_FALSE(watch->wait_exit(0ms).has_value()) << "the watch goes on";
    watch->signal(SIGTERM);
    EXPECT_EQ(watch->wait_exit(30s), 0) << watch->err();
}

#endif

}  // namespace
}  // namespace korvane
