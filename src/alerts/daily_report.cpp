// Texts of the daily report.
#include "alerts/daily_report.h"

#include <cstdio>

#include "alerts/json_text.h"
#include "alerts/markdown_text.h"
#include "probes/endpoints.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {
namespace {

// Four-digit year, two-digit month and day, e.g. 2026-12-13; snprintf truncates to the 16-byte
// buffer if a field runs wider.
std::string date_text(const DateTime& d) {
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", d.year, d.month, d.day);
    return out;
}

// Hours and minutes only, e.g. 14:05; seconds are dropped.
std::string clock_text(const DateTime& d) {
    char out[8];
    std::snprintf(out, sizeof out, "%02d:%02d", d.hour, d.minute);
    return out;
}

// True only when `until` is exactly midnight on a date other than `from`'s: from 2026-12-13 00:00
// until 2026-12-14 00:00 is a whole day, until 2026-12-13 22:00 is not. The time of `from` is not
// looked at.
bool whole_day(const DailyReport& r) {
    return r.until.hour == 0 && r.until.minute == 0 && r.until.second == 0 &&
           (r.until.day != r.from.day || r.until.month != r.from.month ||
            r.until.year != r.from.year);
}

// "2026-12-13" for a whole day, "2026-12-13 00:00–22:00" for part of one.
std::string span_text(const DailyReport& r) {
    std::string out = date_text(r.from);
    if (!whole_day(r)) out += " " + clock_text(r.from) + "–" + clock_text(r.until);
    return out;
}

std::string count(int64_t n) {
    return std::to_string(n);
}

std::string passes_text(const DailyReport& r) {
    // A negative count means the history did not record passes, so no number is shown.
    return r.passes < 0 ? "检测轮数未记录" : "检测 " + count(r.passes) + " 轮";
}

std::string states_text(const DailyReport& r) {
    std::string out = "检测商品 " + count(r.rows) + " 个";
    // With no rows checked the per-state breakdown is left out rather than printed as zeros; the
    // other state appears only when it has rows.
    if (r.rows == 0) return out;
    out += "：状态正常 " + count(r.valid) + "，优惠券不存在 " + count(r.gone) + "，检测失败 " +
           count(r.failed);
    if (r.other > 0) out += "，其他 " + count(r.other);
    return out;
}

// One line of a list, UTF-8: "14:05 标题（ID 123）" or "标题（ID 123）+120".
struct Line {
    std::string title;
    std::string product_id;
    std::string link;
};
// Each GBK field is converted to UTF-8; the link is built by item_page_link from the GBK product
// id and converted afterwards.
Line line_of(const ReportRow& row) {
    return {utf8_from_gbk(row.title), utf8_from_gbk(row.product_id),
            utf8_from_gbk(item_page_link(row.product_id))};
}

// timed lists put the check's time before each row, sellers number the rows from 1 and add the
// units sold, plain add neither.
enum class ListKind { timed, sellers, plain };

// rows points into the DailyReport, so a Section is usable only while that report lives; more
// counts rows left out of the list.
struct Section {
    const char* heading;
    const std::vector<ReportRow>* rows;
    size_t more;
    ListKind kind;
};

std::vector<Section> sections(const DailyReport& r) {
    // The lists appear in this fixed order; top sellers have no hidden remainder, so their more is
    // 0.
    return {{"优惠券失效", &r.gone_rows, r.more_gone, ListKind::timed},
            {"优惠券恢复", &r.back_rows, r.more_back, ListKind::timed},
            {"销量前 10", &r.top_sellers, 0, ListKind::sellers},
            {"全天检测失败", &r.failed_rows, r.more_failed, ListKind::plain}};
}

// The lines of the report with `name` making a row's name (plain or linked).
template <typename Name>
std::vector<std::string> report_lines(const DailyReport& r, const Name& name,
                                      const std::string& bullet) {
    std::vector<std::string> out;
    out.push_back(passes_text(r) + "；" + states_text(r));
    for (const Section& s : sections(r)) {
        // The heading counts named and hidden rows together: 20 named gone rows with more_gone 5
        // give 25, then 20 row lines and a closing 另有 5 个 line.
        const size_t total = s.rows->size() + s.more;
        if (total == 0) {
            out.push_back(std::string(s.heading) + "：无");
            continue;
        }
        out.push_back(std::string(s.heading) +
                      (s.kind == ListKind::sellers
                           ? "："
                           : " " + count(static_cast<int64_t>(total)) + " 个："));
        int place = 0;
        for (const ReportRow& row : *s.rows) {
            const Line line = line_of(row);
            std::string text = bullet;
            if (s.kind == ListKind::timed) text += clock_text(row.at) + " ";
            // Assigning instead of appending replaces the bullet text set above, so a seller row
            // reads bullet, rank, name; place counts from 1.
            if (s.kind == ListKind::sellers) text = bullet + std::to_string(++place) + ". ";
            text += name(line) + "（ID " + line.product_id + "）";
            if (s.kind == ListKind::sellers) text += " +" + count(row.sold);
            out.push_back(std::move(text));
        }
        if (s.more > 0)
            out.push_back(bullet + "另有 " + count(static_cast<int64_t>(s.more)) + " 个");
    }
    return out;
}

// Starts with ", ", so the object must already hold a member; `timed` adds the ISO local time of
// the check, `sellers` the units sold.
void add_rows(std::string& out, const char* name, const std::vector<ReportRow>& rows, bool timed,
              bool sellers) {
    out += ", ";
    append_json_string(out, name);
    out += ": [";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += ", ";
        out += "{\"title\": " + json_string(utf8_from_gbk(rows[i].title));
        out += ", \"product_id\": " + json_string(utf8_from_gbk(rows[i].product_id));
        out += ", \"coupon_link\": " + json_string(utf8_from_gbk(rows[i].coupon_link));
        if (timed) out += ", \"at\": " + json_string(iso8601_local(rows[i].at));
        if (sellers) out += ", \"sold\": " + count(rows[i].sold);
        out += "}";
    }
    out += "]";
}

}  // namespace

Text daily_report_title(const DailyReport& report) {
    // Only the start date is named, even for a part-day stretch.
    return gbk("每日报告 ") + date_text(report.from);
}

Text daily_report_text(const DailyReport& report) {
    // Built in UTF-8 and converted to GBK once at the end; list rows are indented by two spaces.
    std::string out = "【每日报告】" + span_text(report);
    for (const std::string& line : report_lines(
             report, [](const Line& l) { return l.title; }, "  ")) {
        out += "\n" + line;
    }
    return gbk_from_utf8(out);
}

std::string daily_report_markdown(const DailyReport& report) {
    std::string out = "### 每日报告 " + span_text(report);
    const auto name = [](const Line& l) { return markdown_link(l.title, l.link); };
    bool first = true;
    for (const std::string& line : report_lines(report, name, "- ")) {
        // Headings of lists stand in bold; their rows follow as a list.
        const bool item = line.starts_with("- ");
        // Only the summary line is first, so each list heading after it is set off by a blank line
        // while its items follow on the next line.
        out += first || item ? "\n" : "\n\n";
        out += item ? line : "**" + line + "**";
        first = false;
    }
    return out;
}

std::string daily_report_json(const DailyReport& r) {
    std::string out = "{\"event\": \"daily_report\"";
    out += ", \"date\": " + json_string(date_text(r.from));
    out += ", \"from\": " + json_string(iso8601_local(r.from));
    out += ", \"until\": " + json_string(iso8601_local(r.until));
    // The plain report is converted from GBK back to UTF-8 so the JSON stays UTF-8.
    out += ", \"text\": " + json_string(utf8_from_gbk(daily_report_text(r)));
    out += ", \"passes\": " + (r.passes < 0 ? std::string("null") : count(r.passes));
    out += ", \"rows\": " + count(r.rows);
    out += ", \"states\": {\"valid\": " + count(r.valid) + ", \"gone\": " + count(r.gone) +
           ", \"failed\": " + count(r.failed) + ", \"other\": " + count(r.other) + "}";
    add_rows(out, "gone", r.gone_rows, true, false);
    add_rows(out, "back", r.back_rows, true, false);
    add_rows(out, "top_sellers", r.top_sellers, false, true);
    add_rows(out, "failed", r.failed_rows, false, false);
    return out + "}";
}

}  // namespace korvane
