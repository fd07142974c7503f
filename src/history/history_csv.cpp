// Streaming the history into CSV files.
#include "history/history_csv.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "files/atomic_file_writer.h"
#include "files/file_failure_text.h"
#include "files/file_io.h"
#include "files/path_text.h"
#include "history/history_reader.h"
#include "text/code_page.h"
#include "text/csv.h"
#include "text/local_time.h"

namespace korvane {
namespace {

// The buffer is handed to the writer once it reaches 64 KiB, so memory holds about one chunk
// however long the history is.
constexpr size_t kChunk = 64 * 1024;

void append_header(std::string& out) {
    out += kUtf8Bom;
    csv_append_record(out, {"checked_at", "product_id", "title", "sales_now", "sold", "claimed_now",
                            "rate", "state", "failed", "last_checked_at", "checks"});
}

// Which page a check could not read, so that its kept figures are not taken for new ones:
// "", "item", "coupon" or "item+coupon".
std::string_view failed_pages(bool item_failed, bool coupon_failed) {
    if (item_failed) return coupon_failed ? "item+coupon" : "item";
    return coupon_failed ? "coupon" : "";
}

// One run of equal checks: its first check's time and figures, then its last check's time
// and how many checks it stands for.
void append_run(std::string& out, const StoredCheck& c) {
    csv_append_record(
        out,
        {iso8601_from_epoch(c.checked_at), c.product_id, c.title, c.sales_now, c.sold,
         c.claimed_now, c.rate, c.state, failed_pages(c.item_failed, c.coupon_failed),
         iso8601_from_epoch(std::max(c.last_checked_at, c.checked_at)), std::to_string(c.checks)});
}

HistoryExport failed(const Text& what, const std::filesystem::path& file,
                     const std::string& why = {}) {
    HistoryExport result;
    // The message is what, then the path as GBK text, then, when why is not empty, a full-width
    // colon and why converted from UTF-8.
    result.error = what + text_from_path(file);
    if (!why.empty()) result.error += gbk("：") + gbk_from_utf8(why);
    return result;
}

HistoryExport write_failed(const std::filesystem::path& file, const FileResult& result) {
    HistoryExport out = failed(gbk("无法写入文件 "), file);
    // The reason comes from the failing call's errno through file_error_reason, so it carries the
    // error number as well.
    out.error += gbk("：") + file_error_reason(result.error_number);
    return out;
}

}  // namespace

HistoryExport export_history_csv(const std::filesystem::path& history_file,
                                 const std::filesystem::path& csv_file,
                                 const std::optional<Text>& product_id) {
    HistoryReader reader;
    // A missing history file is no error: the CSV is then written with the header alone and
    // records stays 0.
    const bool have_history = file_exists(history_file);
    if (have_history && !reader.open(history_file)) {
        return failed(gbk("无法读取检测历史 "), history_file, reader.error());
    }
    AtomicFileWriter out(csv_file);
    std::string chunk;
    append_header(chunk);
    HistoryExport result;
    if (have_history) {
        const bool read = reader.visit(product_id, [&](const StoredCheck& c) {
            append_run(chunk, c);
            // records counts runs, one for each CSV row, not the checks that each run stands for.
            ++result.records;
            if (chunk.size() >= kChunk) {
                out.write(chunk);
                chunk.clear();
            }
        });
        // Returning here skips commit, so a history that fails part-way is not committed as the
        // CSV.
        if (!read) return failed(gbk("无法读取检测历史 "), history_file, reader.error());
    }
    // The last chunk, which may be short, is written before commit; on failure out.result()
    // supplies the step and errno for the message.
    if (!out.write(chunk) || !out.commit()) return write_failed(csv_file, out.result());
    result.ok = true;
    return result;
}

HistoryExport export_records_csv(const std::vector<HistoryRecord>& records,
                                 const std::filesystem::path& csv_file) {
    // The whole CSV is built in memory and written in one atomic write, unlike the streamed
    // history export.
    std::string out;
    append_header(out);
    for (const HistoryRecord& r : records) {
        // texts lives until the next pass of the loop, past append_run, so the text fields of c
        // stay usable whatever type holds them.
        const std::string texts[] = {utf8_from_gbk(r.product_id),  utf8_from_gbk(r.title),
                                     utf8_from_gbk(r.sales_now),   utf8_from_gbk(r.sold),
                                     utf8_from_gbk(r.claimed_now), utf8_from_gbk(r.rate),
                                     utf8_from_gbk(r.state)};
        StoredCheck c;
        c.checked_at = r.checked_at;
        c.last_checked_at = r.last_at();
        c.checks = r.checks;
        c.product_id = texts[0];
        c.title = texts[1];
        c.sales_now = texts[2];
        c.sold = texts[3];
        c.claimed_now = texts[4];
        c.rate = texts[5];
        c.state = texts[6];
        c.item_failed = r.item_failed;
        c.coupon_failed = r.coupon_failed;
        append_run(out, c);
    }
    if (const FileResult written = write_file_atomically(csv_file, out); !written) {
        return write_failed(csv_file, written);
    }
    HistoryExport result;
    result.ok = true;
    // Each record gives one row, so the count is the size of the vector.
    result.records = static_cast<int64_t>(records.size());
    return result;
}

}  // namespace korvane
