// Timestamped and prefixed output lines.
#include "cli/cli_log.h"

#include "alerts/alert_text.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {

LineLog::LineLog(std::ostream& out, std::function<DateTime()> clock)
    : out_(out), clock_(std::move(clock)) {}

LineLog::LineLog(std::ostream& out) : out_(out) {}

void LineLog::line(std::string_view utf8) {
    std::string text = clock_ ? iso8601_local(clock_()) + " " : std::string("korvane-monitor: ");
    text += utf8;
    text += '\n';
    std::lock_guard lock(mutex_);
    out_ << text << std::flush;
}

void LineLog::line_gbk(const Text& text) {
    line(utf8_from_gbk(text));
}

std::string alert_log_text(const AlertEvent& event) {
    std::string out = "alert ";
    out += alert_kind_name(event.kind);
    out += ' ';
    out += utf8_from_gbk(event.product_id);
    out += ' ';
    out += utf8_from_gbk(event.title);
    out += ": ";
    out += utf8_from_gbk(alert_headline(event));
    return out;
}

}  // namespace korvane
