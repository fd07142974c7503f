// The stop signals' handler, pipe and notifier; nothing on Windows, which has no such signals.
#include "app/exit_signals.h"

#include <QSocketNotifier>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#endif

namespace korvane {

#ifndef _WIN32

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipe_ends[2] = {-1, -1};
struct sigaction earlier[std::size(kSignals)];

void on_signal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a signal to act on: this one may go.
    [[maybe_unused]] const ssize_t written = write(pipe_ends[1], &byte, 1);
    errno = saved;
}

}  // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {
    if (pipe_ends[0] >= 0 || pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &earlier[i]);
    installed_ = true;
    notifier_ = new QSocketNotifier(pipe_ends[0], QSocketNotifier::Read, this);
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, &ExitSignals::take_signals);
}

ExitSignals::~ExitSignals() {
    if (!installed_) return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &earlier[i], nullptr);
    delete notifier_;
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    pipe_ends[0] = pipe_ends[1] = -1;
}

void ExitSignals::act_with(std::function<void(int)> on_signal) {
    on_signal_ = std::move(on_signal);
    if (notifier_) notifier_->setEnabled(static_cast<bool>(on_signal_));
}

void ExitSignals::take_signals() {
    unsigned char byte = 0;
    while (read(pipe_ends[0], &byte, 1) == 1) {
        if (on_signal_) on_signal_(byte);
    }
}

#else

// Windows has no such signals for a window program: ending the session reaches the close
// prompt instead.
ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {}
ExitSignals::~ExitSignals() = default;
void ExitSignals::act_with(std::function<void(int)> on_signal) {
    on_signal_ = std::move(on_signal);
}
void ExitSignals::take_signals() {}

#endif

}  // namespace korvane
