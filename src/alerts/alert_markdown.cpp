// Markdown and HTML forms of alerts.
#include "alerts/alert_markdown.h"

#include "alerts/alert_text.h"
#include "alerts/daily_report.h"
#include "alerts/markdown_text.h"
#include "probes/endpoints.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Text fields hold system text, and every output here is UTF-8, so each piece passes through
// utf8_from_gbk first.
std::string utf8(const Text& text) {
    return utf8_from_gbk(text);
}

// The plain lines of the event after its first, which carries the title.
std::string body_lines(const AlertEvent& event) {
    // Reuses the plain chat text, so every format lists the same lines. With no newline the event
    // has no body and the result is empty.
    const std::string text = utf8(alert_chat_text(event));
    const size_t first_end = text.find('\n');
    return first_end == std::string::npos ? std::string() : text.substr(first_end + 1);
}

// The coupon line's link as a link, the other lines as text; `line` makes each.
template <typename Line>
std::string each_line(const AlertEvent& event, const Line& line) {
    std::string out;
    const std::string lines = body_lines(event);
    const std::string coupon = utf8(event.coupon_link);
    // Splits on '\n'. A trailing newline yields no empty last line: "a\nb\n" gives "a" and "b".
    for (size_t at = 0; at < lines.size();) {
        const size_t end = std::min(lines.find('\n', at), lines.size());
        out += line(std::string_view(lines).substr(at, end - at), coupon);
        at = end + 1;
    }
    return out;
}

// A line counts as the coupon line when it ends with the link itself. An empty link never matches,
// so rows without a coupon get no link.
bool is_coupon_line(std::string_view text, const std::string& coupon) {
    return !coupon.empty() && text.size() >= coupon.size() &&
           text.substr(text.size() - coupon.size()) == coupon;
}

}  // namespace

std::string alert_title(const AlertEvent& event) {
    // Host alerts and the report have no row title, so their headline stands alone.
    if (!row_alert(event.kind)) return utf8(alert_headline(event));
    return utf8(alert_headline(event)) + "：" + utf8(event.title);
}

std::string alert_merged_title(std::span<const AlertEvent> events) {
    return "合并 " + std::to_string(events.size()) + " 条提醒";
}

std::string alert_markdown(const AlertEvent& event) {
    // A report event is rendered whole by daily_report_markdown, whatever its kind.
    if (event.report) return daily_report_markdown(*event.report);
    if (!row_alert(event.kind)) {
        return "### " + markdown_plain(utf8(alert_headline(event))) + "\n" +
               each_line(event, [](std::string_view l, const std::string&) {
                   return "- " + markdown_plain(l) + "\n";
               });
    }
    // The headline in 【】 as plain text, then the row title linked to its product page.
    std::string out = "### " + markdown_plain("【" + utf8(alert_headline(event)) + "】") +
                      markdown_link(utf8(event.title), utf8(item_page_link(event.product_id))) +
                      "\n";
    out += each_line(event, [](std::string_view l, const std::string& coupon) {
        if (is_coupon_line(l, coupon)) {
            // Only the link at the end of the line becomes a link, with the URL as its own text.
            // The text before it stays escaped plain text.
            return "- " + markdown_plain(l.substr(0, l.size() - coupon.size())) +
                   markdown_link(coupon, coupon) + "\n";
        }
        return "- " + markdown_plain(l) + "\n";
    });
    return out;
}

std::string alert_merged_markdown(std::span<const AlertEvent> events) {
    const std::string text = utf8(alert_merged_chat_text(events));
    const size_t first_end = text.find('\n');
    // The merged chat text's first line is the heading. With no newline, substr(0, npos) keeps the
    // whole text.
    std::string out = "### " + markdown_plain(text.substr(0, first_end)) + "\n";
    // One line per event as alert_merged_chat_text has it, the title linked.
    for (const AlertEvent& e : events) {
        out += "- " + markdown_plain(utf8(alert_headline(e))) + "：";
        if (row_alert(e.kind)) {
            out += markdown_link(utf8(e.title), utf8(item_page_link(e.product_id))) + "（ID " +
                   markdown_plain(utf8(e.product_id)) + "）";
        } else {
            out += markdown_plain(utf8(e.title));
        }
        out += "\n";
    }
    return out;
}

std::string html_escaped(std::string_view utf8_text) {
    std::string out;
    out.reserve(utf8_text.size());
    // Works byte by byte. Every byte of a UTF-8 multibyte character is 0x80 or above, so only
    // these ASCII characters change. The quote is escaped because links sit inside href="...".
    for (const char c : utf8_text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string alert_html(const AlertEvent& event) {
    // The report has no HTML form, so its plain text goes escaped.
    if (event.report) return html_escaped(utf8(daily_report_text(*event.report)));
    std::string out = "<b>" + html_escaped("【" + utf8(alert_headline(event)) + "】") + "</b>";
    if (row_alert(event.kind)) {
        out += "<a href=\"" + html_escaped(utf8(item_page_link(event.product_id))) + "\">" +
               html_escaped(utf8(event.title)) + "</a>";
    } else {
        out += html_escaped(utf8(event.title));
    }
    out += "\n";
    out += each_line(event, [](std::string_view l, const std::string& coupon) {
        if (is_coupon_line(l, coupon)) {
            return html_escaped(l.substr(0, l.size() - coupon.size())) + "<a href=\"" +
                   html_escaped(coupon) + "\">" + html_escaped(coupon) + "</a>\n";
        }
        return html_escaped(l) + "\n";
    });
    // Drops the last line's newline so the message does not end on an empty line.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string alert_merged_html(std::span<const AlertEvent> events) {
    // Merged messages stay plain text without links, escaped as a whole.
    return html_escaped(utf8(alert_merged_chat_text(events)));
}

}  // namespace korvane
