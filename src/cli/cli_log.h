// Output lines of the command line, whole and flushed one by one, from any thread: log lines
// start with a timestamp (ISO 8601 with the local offset), messages with the program's name.
#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "alerts/alert_event.h"
#include "text/text.h"

namespace korvane {

class LineLog {
  public:
    // Lines "2026-12-12T14:05:00+08:00 text".
    LineLog(std::ostream& out, std::function<DateTime()> clock);
    // Lines "korvane-monitor: text", for messages beside the output.
    explicit LineLog(std::ostream& out);

    // `utf8` is one line without its line break.
    void line(std::string_view utf8);
    // The same for system text (GBK).
    void line_gbk(const Text& text);

  private:
    std::ostream& out_;
    const std::function<DateTime()> clock_;
    std::mutex mutex_;
};

// One alert as a log line (UTF-8): its kind, product ID, title and what happened.
std::string alert_log_text(const AlertEvent& event);

}  // namespace korvane
