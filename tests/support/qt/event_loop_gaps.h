// Measures how well the window's thread keeps serving events: a 1 ms timer on that thread
// notes the time between its ticks; a long gap is a moment the window could not paint or
// answer input.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace korvane::test {

class EventLoopGaps {
  public:
    using Clock = std::chrono::steady_clock;

    EventLoopGaps() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            gaps_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
            last_ = now;
        });
    }
    void start() {
        gaps_.clear();
        last_ = Clock::now();
        timer_.start();
    }
    void stop() { timer_.stop(); }

    double longest_ms() const {
        return gaps_.empty() ? 0 : *std::max_element(gaps_.begin(), gaps_.end());
    }
    // The gap that all but 1 % of the gaps stay under.
    double percentile_ms(double p) const {
        if (gaps_.empty()) return 0;
        std::vector<double> sorted = gaps_;
        std::sort(sorted.begin(), sorted.end());
        const size_t at =
            std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * sorted.size()));
        return sorted[at];
    }
    size_t ticks() const { return gaps_.size(); }

    // Runs the thread's event loop for `span` while measuring. (QTest::qWait would not do: it
    // sleeps 10 ms between its turns.)
    void measure_for(std::chrono::milliseconds span) {
        QEventLoop loop;
        QTimer::singleShot(span, &loop, &QEventLoop::quit);
        start();
        loop.exec();
        stop();
    }

  private:
    QTimer timer_;
    Clock::time_point last_;
    std::vector<double> gaps_;
};

}  // namespace korvane::test
