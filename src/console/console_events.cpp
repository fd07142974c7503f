// The console's event streams and pass status, fed by the controller's observer calls.
#include "console/console_events.h"

#include <algorithm>
#include <optional>

#include "alerts/alert_text.h"
#include "alerts/json_text.h"
#include "console/console_rows.h"
#include "text/code_page.h"
#include "text/local_time.h"
#include "watchlist/status_summary.h"

namespace korvane {
namespace {

// The JSON is built by hand, and its two strings are escaped by json_string.
std::string progress_json(const PassStatus& pass) {
    return "{\"number\":" + std::to_string(pass.number) +
           ",\"running\":" + (pass.running ? "true" : "false") +
           ",\"done\":" + std::to_string(pass.done) + ",\"total\":" + std::to_string(pass.total) +
           ",\"next_pass_start\":" + json_string(pass.next_pass_start) +
           ",\"waiting\":" + json_string(pass.waiting) + "}";
}

// Rounds the milliseconds up to whole seconds, so the time is never early: 1500 ms adds 2 s, 1 ms
// adds 1 s and 0 adds nothing.
DateTime later_by(const DateTime& when, int32_t ms) {
    return local_from_epoch(epoch_from_local(when) + (ms + 999) / 1000);
}

}  // namespace

// The sender thread starts here and runs send_batches until the destructor ends it.
ConsoleEvents::ConsoleEvents(Clock clock, std::chrono::milliseconds batch)
    : clock_(std::move(clock)), batch_(batch), sender_([this] { send_batches(); }) {}

ConsoleEvents::~ConsoleEvents() {
    {
        std::lock_guard lock(mutex_);
        // ending_ is set under the lock so the sender's wait predicates see it. The sender then
        // sends what is left, returns, and is joined.
        ending_ = true;
    }
    wake_.notify_all();
    sender_.join();
}

void ConsoleEvents::add_stream(std::shared_ptr<EventStream> stream) {
    if (!stream) return;
    PassStatus pass;
    {
        std::lock_guard lock(mutex_);
        streams_.push_back(stream);
        pass = pass_;
    }
    // The retry hint and where the pass stands, so a page that reconnects is current at once.
    stream->send("retry: 5000\n\nevent: progress\ndata: " + progress_json(pass) + "\n\n");
}

void ConsoleEvents::publish(std::string_view event, std::string_view data) {
    std::string chunk;
    chunk.reserve(event.size() + data.size() + 16);
    chunk += "event: ";
    chunk += event;
    chunk += "\ndata: ";
    chunk += data;
    chunk += "\n\n";
    {
        std::lock_guard lock(mutex_);
        // With no stream open, the event is dropped; a page that connects later gets the pass
        // status from add_stream.
        if (streams_.empty()) return;
        // Only the latest progress matters, so it replaces the previous one instead of queuing.
        // Other events are appended until the gathered text would pass kMostGathered, and then all
        // of it is replaced by one resync.
        if (event == "progress") {
            latest_progress_ = std::move(chunk);
        } else if (gathered_.size() + chunk.size() > kMostGathered) {
            // The clients cannot keep up with a flood: what they missed they read afresh.
            gathered_ = "event: rows\ndata: {\"resync\":true}\n\n";
        } else {
            gathered_ += chunk;
        }
    }
    // The sender is woken after the lock is released.
    wake_.notify_one();
}

void ConsoleEvents::send_batches() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // First waits for any work, then up to batch_ longer, unless ending. Progress goes after
        // the gathered events, so a batch ends on the newest pass status.
        wake_.wait(lock,
                   [this] { return ending_ || !gathered_.empty() || !latest_progress_.empty(); });
        // Whatever else arrives meanwhile goes in the same batch.
        if (!ending_) wake_.wait_for(lock, batch_, [this] { return ending_; });
        std::string batch = std::move(gathered_);
        batch += latest_progress_;
        gathered_.clear();
        latest_progress_.clear();
        // Closed streams are pruned here. A copy of the list is sent to outside the lock, so
        // publishers never wait on sends.
        std::erase_if(streams_, [](const auto& s) { return !s->open(); });
        const std::vector<std::shared_ptr<EventStream>> streams = streams_;
        const bool end = ending_;
        lock.unlock();
        // Never blocks: a client whose queue is full is dropped by its stream.
        if (!batch.empty()) {
            for (const auto& stream : streams)
                stream->send(batch);
        }
        lock.lock();
        // ending_ is checked only after the send, so the last batch still goes out before the
        // thread returns.
        if (end) return;
    }
}

int ConsoleEvents::streams() const {
    // Counts only streams still open; closed ones stay in the list until the next batch prunes
    // them.
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(streams_.begin(), streams_.end(), [](const auto& s) { return s->open(); }));
}

bool ConsoleEvents::anyone_listening() const {
    return streams() > 0;
}

PassStatus ConsoleEvents::pass_status() const {
    std::lock_guard lock(mutex_);
    return pass_;
}

void ConsoleEvents::monitor_stopped() {
    PassStatus pass;
    {
        std::lock_guard lock(mutex_);
        // Clearing next_pass_start stops the page from counting down to a pass that will not come.
        pass_.running = false;
        pass_.next_pass_start.clear();
        pass = pass_;
    }
    publish("progress", progress_json(pass));
}

void ConsoleEvents::progress(const MonitorProgress& progress) {
    PassStatus pass;
    {
        std::lock_guard lock(mutex_);
        pass_.number = progress.pass;
        pass_.running = !progress.done;
        pass_.done = progress.checked;
        pass_.total = progress.rows;
        pass_.waiting.clear();
        // A throttle wait takes precedence over the outside-hours text when both are set.
        if (progress.throttle_wait_s > 0) {
            pass_.waiting = utf8_from_gbk(throttle_wait_text(progress.throttle_wait_s));
        } else if (progress.outside_hours_until) {
            pass_.waiting = utf8_from_gbk(outside_hours_text(*progress.outside_hours_until));
        }
        // The next start is the end time plus the pause, rounded up to the second by later_by.
        // Before the end, it is cleared.
        if (progress.done) {
            const DateTime now = clock_();
            pass_.last_pass_end = iso8601_local(now);
            pass_.next_pass_start = iso8601_local(later_by(now, progress.pause_ms));
        } else {
            pass_.next_pass_start.clear();
        }
        pass = pass_;
    }
    publish("progress", progress_json(pass));
}

void ConsoleEvents::row_checked(const RowCheckResult& result) {
    // A pass that has checked its last row has ended, also when no pause follows it (a single
    // pass ends there, and so does a monitor stopped right after it).
    std::optional<PassStatus> ended;
    {
        std::lock_guard lock(mutex_);
        if (pass_.running) {
            // The count is capped at total. A pass whose done count reaches total ends here, and
            // its progress is published after the row event.
            pass_.done = std::min(pass_.total, pass_.done + 1);
            if (pass_.done >= pass_.total) {
                pass_.running = false;
                pass_.last_pass_end = iso8601_local(clock_());
                ended = pass_;
            }
        }
    }
    if (anyone_listening()) {
        // Rows are numbered from one for the page; the JSON is built only when someone listens.
        ConsoleRow row{result.row + 1, result.entry, result.stale};
        publish("row", checked_row_json(row));
    }
    if (ended) publish("progress", progress_json(*ended));
}

void ConsoleEvents::alerts_raised(const std::vector<AlertEvent>& events) {
    if (!anyone_listening()) return;
    // One alert event goes out per raised alert. Its GBK texts are converted to UTF-8 and escaped.
    for (const AlertEvent& event : events) {
        std::string data = "{\"kind\":";
        append_json_string(data, alert_kind_name(event.kind));
        data += ",\"product_id\":";
        append_json_string(data, utf8_from_gbk(event.product_id));
        data += ",\"title\":";
        append_json_string(data, utf8_from_gbk(event.title));
        data += ",\"text\":";
        append_json_string(data, utf8_from_gbk(alert_headline(event)));
        data += '}';
        publish("alert", data);
    }
}

void ConsoleEvents::notice(const Text& text) {
    if (!anyone_listening()) return;
    publish("notice", "{\"text\":" + json_string(utf8_from_gbk(text)) + "}");
}

}  // namespace korvane
