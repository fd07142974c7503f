// What the console's live page hears: the controller's news (pass progress, checked rows,
// alerts, notices) and the console's own adds and deletes, sent to every event stream as
// Server-Sent Events; and where the monitor's passes stand, for the status route. The
// monitor's thread only appends to a buffer; a thread of the console's own sends what
// gathered to the streams a few times a second, so a fast pass costs the monitor no more
// than that, however many clients listen.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/http_server.h"
#include "control/monitor_controller.h"

namespace korvane {

struct PassStatus {
    int number = 0;  // the pass in progress or the last one; 0 before the first
    bool running = false;
    int done = 0;
    int total = 0;
    std::string last_pass_end;    // ISO 8601 with the local offset; empty before the first
    std::string next_pass_start;  // empty while a pass runs or the monitor is stopped
    // What the pass waits for, as the window says it ("受限，42 秒后继续"); empty: nothing.
    std::string waiting;
};

class ConsoleEvents final : public ControllerObserver {
  public:
    using Clock = std::function<DateTime()>;
    explicit ConsoleEvents(Clock clock = now_local,
                           std::chrono::milliseconds batch = std::chrono::milliseconds(100));
    // What gathered goes out, then the sending thread ends.
    ~ConsoleEvents() override;
    ConsoleEvents(const ConsoleEvents&) = delete;
    ConsoleEvents& operator=(const ConsoleEvents&) = delete;

    // Events gathered beyond this are dropped and the clients told to read the rows afresh.
    static constexpr size_t kMostGathered = 2 * 1024 * 1024;

    // A new client; it hears everything published from now on. Streams that ended are let go
    // at the next publication.
    void add_stream(std::shared_ptr<EventStream> stream);
    // `data` is one line of JSON. Progress events replace each other: only the latest of a
    // batch goes out.
    void publish(std::string_view event, std::string_view data);
    int streams() const;
    PassStatus pass_status() const;
    // The monitor stopped (no pass runs and none is due).
    void monitor_stopped();

    void progress(const MonitorProgress& progress) override;
    void row_checked(const RowCheckResult& result) override;
    void alerts_raised(const std::vector<AlertEvent>& events) override;
    void notice(const Text& text) override;

  private:
    bool anyone_listening() const;
    void send_batches();

    const Clock clock_;
    const std::chrono::milliseconds batch_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<EventStream>> streams_;
    PassStatus pass_;
    std::string gathered_;
    std::string latest_progress_;
    bool ending_ = false;
    std::thread sender_;  // last: it uses everything above
};

}  // namespace korvane
