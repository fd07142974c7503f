// Streaming the history into CSV files.
#include "history/history_csv.h"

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

constexpr size_t kChunk = 64 * 1024;

void append_header(std::string& out) {
    out += kUtf8Bom;
    csv_append_record(out, {"checked_at", "product_id", "title", "sales_now", "sold", "claimed_now",
                            "rate", "state", "failed"});
}

// Which page a check could not read, so that its kept figures are not taken for new ones:
// "", "item", "coupon" or "item+coupon".
std::string_view failed_pages(bool item_failed, bool coupon_failed) {
    if (item_failed) return coupon_failed ? "item+coupon" : "item";
    return coupon_failed ? "coupon" : "";
}

// Texts in UTF-8.
void append_check(std::string& out, int64_t checked_at, std::string_view product_id,
                  std::string_view title, std::string_view sales_now, std::string_view sold,
                  std::string_view claimed_now, std::string_view rate, std::string_view state,
                  bool item_failed, bool coupon_failed) {
    csv_append_record(out, {iso8601_from_epoch(checked_at), product_id, title, sales_now, sold,
                            claimed_now, rate, state, failed_pages(item_failed, coupon_failed)});
}

HistoryExport failed(const Text& what, const std::filesystem::path& file,
                     const std::string& why = {}) {
    HistoryExport result;
    result.error = what + text_from_path(file);
    if (!why.empty()) result.error += gbk("：") + gbk_from_utf8(why);
    return result;
}

HistoryExport write_failed(const std::filesystem::path& file, const FileResult& result) {
    HistoryExport out = failed(gbk("无法写入文件 "), file);
    out.error += gbk("：") + file_error_reason(result.error_number);
    return out;
}

}  // namespace

HistoryExport export_history_csv(const std::filesystem::path& history_file,
                                 const std::filesystem::path& csv_file,
                                 const std::optional<Text>& product_id) {
    HistoryReader reader;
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
            append_check(chunk, c.checked_at, c.product_id, c.title, c.sales_now, c.sold,
                         c.claimed_now, c.rate, c.state, c.item_failed, c.coupon_failed);
            ++result.records;
            if (chunk.size() >= kChunk) {
                out.write(chunk);
                chunk.clear();
            }
        });
        if (!read) return failed(gbk("无法读取检测历史 "), history_file, reader.error());
    }
    if (!out.write(chunk) || !out.commit()) return write_failed(csv_file, out.result());
    result.ok = true;
    return result;
}

HistoryExport export_records_csv(const std::vector<HistoryRecord>& records,
                                 const std::filesystem::path& csv_file) {
    std::string out;
    append_header(out);
    for (const HistoryRecord& r : records) {
        append_check(out, r.checked_at, utf8_from_gbk(r.product_id), utf8_from_gbk(r.title),
                     utf8_from_gbk(r.sales_now), utf8_from_gbk(r.sold),
                     utf8_from_gbk(r.claimed_now), utf8_from_gbk(r.rate), utf8_from_gbk(r.state),
                     r.item_failed, r.coupon_failed);
    }
    if (const FileResult written = write_file_atomically(csv_file, out); !written) {
        return write_failed(csv_file, written);
    }
    HistoryExport result;
    result.ok = true;
    result.records = static_cast<int64_t>(records.size());
    return result;
}

}  // namespace korvane
