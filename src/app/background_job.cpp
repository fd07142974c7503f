// Job threads, their cancel flags, and posts that reach only a live receiver.
#include "app/background_job.h"

#include <QThread>

namespace korvane {

struct JobState {
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    // Where a job waits for a call of its on the receiver's thread.
    std::mutex mutex;
    std::condition_variable changed;
};

void post_to(QObject* receiver, std::function<void()> fn) {
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

void call_on(QObject* receiver, const std::function<void()>& fn) {
    if (QThread::currentThread() == receiver->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        receiver, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

JobLink::JobLink(std::shared_ptr<JobState> state, QObject* context, QPointer<QObject> receiver)
    : state_(std::move(state)), context_(context), receiver_(std::move(receiver)) {}

bool JobLink::cancelled() const {
    return state_->cancel.load();
}

const std::atomic<bool>* JobLink::cancel_flag() const {
    return &state_->cancel;
}

void JobLink::post(std::function<void()> fn) const {
    post_always([state = state_, fn = std::move(fn)] {
        if (!state->cancel) fn();
    });
}

void JobLink::post_always(std::function<void()> fn) const {
    // The context outlives the job's thread; the receiver may not, so it is asked on its own
    // thread, where it is deleted.
    post_to(context_, [receiver = receiver_, fn = std::move(fn)] {
        if (receiver) fn();
    });
}

bool JobLink::call(const std::function<void()>& fn) const {
    if (QThread::currentThread() == context_->thread()) {
        if (cancelled() || !receiver_) return false;
        fn();
        return true;
    }
    struct Progress {
        bool started = false;
        bool done = false;
    };
    auto progress = std::make_shared<Progress>();
    JobState& state = *state_;
    // The context is deleted (and this post with it) only after this thread has been joined,
    // which cancels the job first: the wait below ends either way.
    post_to(context_, [state = state_, progress, receiver = receiver_, &fn] {
        {
            std::lock_guard lock(state->mutex);
            progress->started = !state->cancel && receiver;
        }
        // Not begun, `fn` may be gone with the caller that stopped waiting.
        if (progress->started) fn();
        {
            std::lock_guard lock(state->mutex);
            progress->done = true;
        }
        state->changed.notify_all();
    });
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock,
                       [&] { return progress->done || (state.cancel && !progress->started); });
    return progress->started && progress->done;
}

BackgroundJobs::BackgroundJobs(QObject* receiver)
    : receiver_(receiver), context_(std::make_unique<QObject>()) {
    context_->moveToThread(receiver->thread());
}

BackgroundJobs::~BackgroundJobs() {
    cancel_all();
    for (Worker& worker : workers_)
        worker.thread.join();
}

BackgroundJobs::Job BackgroundJobs::start(std::function<void(const JobLink&)> work) {
    reap_finished();
    auto state = std::make_shared<JobState>();
    Worker& worker = workers_.emplace_back();
    worker.state = state;
    worker.thread = std::thread(
        [state, link = JobLink(state, context_.get(), receiver_), work = std::move(work)] {
            work(link);
            state->finished = true;
        });
    return state;
}

void BackgroundJobs::cancel(const Job& job) {
    if (!job) return;
    {
        std::lock_guard lock(job->mutex);
        job->cancel = true;
    }
    job->changed.notify_all();
}

void BackgroundJobs::cancel_all() {
    for (const Worker& worker : workers_)
        cancel(worker.state);
}

int BackgroundJobs::running() const {
    int n = 0;
    for (const Worker& worker : workers_)
        n += worker.state->finished ? 0 : 1;
    return n;
}

void BackgroundJobs::reap_finished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->state->finished) {
            it->thread.join();  // its work has returned: this takes no time
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace korvane
