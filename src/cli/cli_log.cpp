// Timestamped and prefixed output lines, and output that says when it could not be written.
#include "cli/cli_log.h"

#include <cerrno>

#include "alerts/alert_text.h"
#include "cli/terminal_text.h"
#include "files/file_failure_text.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {

LineLog::LineLog(std::ostream& out, std::function<DateTime()> clock)
    : out_(out), clock_(std::move(clock)) {}

LineLog::LineLog(std::ostream& out) : out_(out) {}

void LineLog::line(std::string_view utf8) {
    LogPriority usual;
    {
        std::lock_guard lock(mutex_);
        usual = usual_;
    }
    line(utf8, usual);
}

void LineLog::line(std::string_view utf8, LogPriority priority) {
    std::string text = clock_ ? iso8601_local(clock_()) + " " : std::string("korvane-monitor: ");
    // One line whatever the text holds: a title's line break or escape sequence is shown.
    text += terminal_safe_utf8(utf8);
    text += '\n';
    std::function<void(int)> tell;
    int error = 0;
    {
        std::lock_guard lock(mutex_);
        if (prefixed_) {
            text.insert(0, "<" + std::to_string(static_cast<int>(priority)) + ">");
        }
        error = write_flushed(out_, text);
        if (error == 0) return;
        if (lost_++ == 0) tell = on_first_failure_;
    }
    // Outside the lock: telling may write lines of another log.
    if (tell) tell(error);
}

void LineLog::line_gbk(const Text& text) {
    line(utf8_from_gbk(text));
}

void LineLog::line_gbk(const Text& text, LogPriority priority) {
    line(utf8_from_gbk(text), priority);
}

void LineLog::prefix_priorities(LogPriority usual) {
    std::lock_guard lock(mutex_);
    prefixed_ = true;
    usual_ = usual;
}

void LineLog::on_first_failure(std::function<void(int error_number)> tell) {
    std::lock_guard lock(mutex_);
    on_first_failure_ = std::move(tell);
}

uint64_t LineLog::lost_lines() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

int write_flushed(std::ostream& out, std::string_view text) {
    // A stream that failed before is tried again: the disk may have room by now.
    out.clear();
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (out) return 0;
    return errno != 0 ? errno : EIO;
}

bool write_output(std::ostream& out, std::string_view text, LineLog& messages) {
    const int error = write_flushed(out, text);
    if (error == 0) return true;
    messages.line_gbk(output_failure_text(error));
    return false;
}

Text output_failure_text(int error_number) {
    return gbk("无法写入标准输出：") + file_error_reason(error_number);
}

std::string alert_log_text(const AlertEvent& event) {
    std::string out = "提醒 ";
    out += alert_kind_name(event.kind);
    out += ' ';
    if (row_alert(event.kind)) {
        out += utf8_from_gbk(event.product_id);
        out += ' ';
    }
    out += utf8_from_gbk(event.title);
    if (event.kind == AlertKind::daily_report) return out;
    out += "：";
    out += utf8_from_gbk(alert_headline(event));
    return out;
}

}  // namespace korvane
