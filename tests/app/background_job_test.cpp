// Jobs off the window's thread: results come back on the receiver's thread and only to a live
// receiver, a cancelled job hands nothing back and a call of its that has not begun ends, the
// jobs end with their owner, and starting a job never waits for one that is still running.
#include "app/background_job.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// A gate a job waits at until the test opens it; a job left waiting past the bound notes it,
// so that a test whose thread waited for the job fails instead of hanging.
class Gate {
  public:
    // True when opened, false when the bound ran out.
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Waits without running the thread's events, as a thread that is busy would.
bool idle_within(const BackgroundJobs& jobs) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (jobs.running() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(BackgroundJobsTest, TheWorkRunsOffTheReceiversThreadAndItsResultComesBackOnIt) {
    QObject receiver;
    BackgroundJobs jobs(&receiver);
    QThread* worked_on = nullptr;
    QThread* delivered_on = nullptr;
    int result = 0;
    jobs.start(
        [&](const JobLink&) {
            worked_on = QThread::currentThread();
            return 42;
        },
        [&](int r) {
            delivered_on = QThread::currentThread();
            result = r;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result != 0; }, 10000));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(delivered_on, receiver.thread());
    EXPECT_NE(worked_on, receiver.thread());
}

// The jobs may outlive their receiver: what its jobs hand back then goes nowhere, and a call
// of theirs does not run.
TEST(BackgroundJobsTest, NothingReachesAReceiverDestroyedBeforeTheResult) {
    auto receiver = std::make_unique<QObject>();
    BackgroundJobs jobs(receiver.get());
    Gate gate;
    bool delivered = false;
    std::atomic<int> called = -1;  // what the job's call returned
    bool call_ran = false;
    jobs.start(
        [&](const JobLink& job) {
            gate.wait();
            called = job.call([&] { call_ran = true; }) ? 1 : 0;
            return 1;
        },
        [&](int) { delivered = true; });
    receiver.reset();
    gate.open();
    // The call is answered by the events of this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.running() == 0; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
    EXPECT_EQ(called, 0);
    EXPECT_FALSE(call_ran);
}

// Cancelled while the receiver's thread is busy: the job's waiting call ends without running,
// and neither it nor the job's result runs once the thread serves its events again.
TEST(BackgroundJobsTest, ACancelledJobHandsNothingBackAndItsWaitingCallEnds) {
    QObject receiver;
    BackgroundJobs jobs(&receiver);
    Gate gate;
    std::atomic<int> called = -1;
    bool call_ran = false;
    bool delivered = false;
    const BackgroundJobs::Job job = jobs.start(
        [&](const JobLink& link) {
            gate.wait();
            called = link.call([&] { call_ran = true; }) ? 1 : 0;
            return link.cancelled();
        },
        [&](bool) { delivered = true; });
    gate.open();
    BackgroundJobs::cancel(job);
    ASSERT_TRUE(idle_within(jobs)) << "the call waited for this thread after the cancel";
    QCoreApplication::processEvents();
    EXPECT_EQ(called, 0);
    EXPECT_FALSE(call_ran);
    EXPECT_FALSE(delivered);
}

// The owner's end cancels its jobs and waits for them: a job that watches its flag has ended
// when the owner is gone, and ended because of the cancel.
TEST(BackgroundJobsTest, DestructionCancelsEveryJobAndJoinsItsThread) {
    QObject receiver;
    std::atomic<int> ended = 0;
    std::atomic<int> saw_cancel = 0;
    {
        BackgroundJobs jobs(&receiver);
        for (int i = 0; i < 3; ++i) {
            jobs.start([&](const JobLink& job) {
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (!job.cancelled() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
                saw_cancel += job.cancelled() ? 1 : 0;
                ++ended;
            });
        }
        EXPECT_EQ(jobs.running(), 3);
    }
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(saw_cancel, 3);
}

// A job still blocked does not hold up the next: the second starts and hands back its result
// while the first waits for a gate that opens only after that.
TEST(BackgroundJobsTest, StartingAJobNeverWaitsForOneStillRunning) {
    QObject receiver;
    BackgroundJobs jobs(&receiver);
    Gate first_gate;
    std::atomic<bool> first_opened = false;
    bool first_done = false;
    bool second_done = false;
    jobs.start([&](const JobLink&) { return first_opened = first_gate.wait(); },
               [&](bool) { first_done = true; });
    // A finished job is reaped by the next start, so there is one to reap.
    jobs.start([](const JobLink&) { return 0; }, [](int) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.running() == 1; }, 10000));
    jobs.start([](const JobLink&) { return 2; }, [&](int) { second_done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return second_done; }, 10000));
    EXPECT_FALSE(first_done);
    first_gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first_done; }, 10000));
    EXPECT_TRUE(first_opened) << "a start waited for the blocked job";
}

}  // namespace
}  // namespace korvane
