// Work off the window's thread, and the one way back to it. A job runs on a thread of its
// own with a cancel flag; what it hands back runs on the receiver's thread, and only while
// the receiver lives and the job is not cancelled. The jobs end with their owner: it cancels
// them and joins their threads. Starting a job joins only threads that have finished, so the
// window never waits for work that may still block.
//
//     jobs_.start([file, bytes](const JobLink&) { return write_file_atomically(file, bytes); },
//                 [this](const FileResult& written) { show(written); });
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace korvane {

// Runs `fn` on `receiver`'s thread later, in order with the other posts to it; dropped when
// the receiver is gone by then. From any thread, while `receiver` still exists.
void post_to(QObject* receiver, std::function<void()> fn);
// Runs `fn` on `receiver`'s thread and waits for it (at once when called there). The
// receiver's thread must keep serving events while others wait on it.
void call_on(QObject* receiver, const std::function<void()>& fn);

struct JobState;

// A job's side: its cancel flag and its way to the receiver's thread.
class JobLink {
  public:
    JobLink(std::shared_ptr<JobState> state, QObject* context, QPointer<QObject> receiver);

    // The job this link belongs to, as BackgroundJobs::start returned it.
    const std::shared_ptr<JobState>& job() const { return state_; }
    bool cancelled() const;
    // For a request to poll and abort on.
    const std::atomic<bool>* cancel_flag() const;

    // Runs `fn` on the receiver's thread later, in order with the job's other posts; dropped
    // when the job is cancelled or the receiver gone by then.
    void post(std::function<void()> fn) const;
    // The same, also for a cancelled job.
    void post_always(std::function<void()> fn) const;
    // Runs `fn` there and waits for it; false when the job was cancelled (or the receiver
    // gone) before `fn` began. Once begun, `fn` is waited for to its end, since it works on
    // the caller's variables.
    bool call(const std::function<void()>& fn) const;

  private:
    std::shared_ptr<JobState> state_;
    QObject* context_;
    QPointer<QObject> receiver_;
};

class BackgroundJobs {
  public:
    using Job = std::shared_ptr<JobState>;

    // Results are delivered on `receiver`'s thread while `receiver` lives.
    explicit BackgroundJobs(QObject* receiver);
    // Cancels every job and waits for its thread: work that may block watches its flag.
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Runs `work(link)` on a thread of its own; the job says what it has to say through the
    // link.
    Job start(std::function<void(const JobLink&)> work);
    // Runs `work(link)` there and hands its result to `done` on the receiver's thread, unless
    // the job is cancelled or the receiver gone by then.
    template <class Work, class Done>
    Job start(Work work, Done done) {
        return start([work = std::move(work), done = std::move(done)](const JobLink& link) {
            link.post([done, result = work(link)] { done(result); });
        });
    }

    // Sets the job's flag; what it posts from now on is dropped, and a call of its that has
    // not begun returns at once.
    static void cancel(const Job& job);
    void cancel_all();
    // Jobs whose work has not returned yet.
    int running() const;

  private:
    struct Worker {
        Job state;
        std::thread thread;
    };
    void reap_finished();

    QPointer<QObject> receiver_;
    // Every post goes through it; it goes only once every job thread has ended, and its
    // undelivered posts with it.
    std::unique_ptr<QObject> context_;
    std::list<Worker> workers_;
};

}  // namespace korvane
