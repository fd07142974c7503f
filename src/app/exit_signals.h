// SIGTERM, SIGINT and SIGHUP end the window program as the close prompt's exit choice does.
// The handler only writes the signal's number to a pipe; the window's thread reads it through
// a socket notifier and acts on it there, like on any other event.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace korvane {

class ExitSignals final : public QObject {
  public:
    // Installs the handlers. One at a time per process.
    explicit ExitSignals(QObject* parent = nullptr);
    // Gives the signals their earlier handlers back.
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // From now on each signal runs `on_signal` on this object's thread; signals that came
    // before wait until then. Until it is called, a signal only waits: the window may not be
    // there to end yet.
    void act_with(std::function<void(int signal_number)> on_signal);
    bool installed() const { return installed_; }

  private:
    void take_signals();

    std::function<void(int)> on_signal_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

}  // namespace korvane
