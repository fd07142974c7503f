// Output lines of the command line, whole and flushed one by one, from any thread: log lines
// start with a timestamp (ISO 8601 with the local offset), messages with the program's name.
// Control characters in a line are shown as escapes. A line that cannot be written is
// counted, never silently lost.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "alerts/alert_event.h"
#include "text/text.h"

namespace korvane {

// Syslog priorities, for lines the systemd journal reads.
enum class LogPriority { error = 3, warning = 4, notice = 5, info = 6 };

class LineLog {
  public:
    // Lines "2026-12-12T14:05:00+08:00 text".
    LineLog(std::ostream& out, std::function<DateTime()> clock);
    // Lines "korvane-monitor: text", for messages beside the output.
    explicit LineLog(std::ostream& out);

    // `utf8` is one line without its line break; the line has the log's usual priority.
    void line(std::string_view utf8);
    void line(std::string_view utf8, LogPriority priority);
    // The same for system text (GBK).
    void line_gbk(const Text& text);
    void line_gbk(const Text& text, LogPriority priority);

    // From now on every line starts with "<N>", N its priority, which the journal takes off
    // and files the line under (`journalctl -p`); `usual` is the priority of a line given
    // none. Only for an output that is the journal: elsewhere the lines stay as they were.
    void prefix_priorities(LogPriority usual);

    // Called with the errno of the first line that cannot be written, on the writing thread;
    // later lines are still tried.
    void on_first_failure(std::function<void(int error_number)> tell);
    // Lines that could not be written so far.
    uint64_t lost_lines() const;

  private:
    std::ostream& out_;
    const std::function<DateTime()> clock_;
    mutable std::mutex mutex_;
    std::function<void(int)> on_first_failure_;
    uint64_t lost_ = 0;
    bool prefixed_ = false;
    LogPriority usual_ = LogPriority::info;
};

// Writes `text` and flushes the stream: 0 when it all went out, otherwise the errno of the
// write that failed (EIO when the stream leaves none).
int write_flushed(std::ostream& out, std::string_view text);

// A command's output on standard output. False, and one message on `messages` saying why,
// when it cannot be written whole.
bool write_output(std::ostream& out, std::string_view text, LineLog& messages);

// "无法写入标准输出：磁盘空间不足（错误代码 28）" (GBK).
Text output_failure_text(int error_number);

// One alert as a log line (UTF-8): its kind, product ID, title and what happened.
std::string alert_log_text(const AlertEvent& event);

}  // namespace korvane
