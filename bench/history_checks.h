// The checks of the history benchmarks: pass after pass over every row from a fixed start
// time, each row with its own product ID and coupon link, each coupon running out now and
// then; and a history file filled with them.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_common.h"

#include "history/history_record.h"
#include "history/history_writer.h"
#include "monitor/row_check_result.h"
#include "text/code_page.h"
#include "text/local_time.h"
#include "watchlist/row_states.h"

namespace korvane::bench {

// The first check, in epoch seconds.
constexpr int64_t kHistoryStart = 1797055500;

inline std::string product_of(int row) {
    return std::to_string(520000000000LL + row);
}

inline std::string link_of(int row) {
    return "http://shop.m.taobao.com/shop/coupon.htm?activityId=" + std::to_string(900000 + row) +
           "&sellerId=2000000";
}

// The history record of one check, as the writer stores it.
inline HistoryRecord record_of(int row, int pass, int64_t at) {
    HistoryRecord r;
    r.checked_at = at;
    r.product_id = product_of(row);
    r.coupon_link = link_of(row);
    r.title = gbk("夏季新款纯棉短袖T恤男士宽松百搭") + std::to_string(row);
    r.sales_now = std::to_string(1234 + pass);
    r.sold = std::to_string(pass);
    r.claimed_now = std::to_string(2400 + pass / 2);
    r.rate = "50";
    r.state = pass % 500 < 480 ? state_valid() : state_gone();
    return r;
}

// The same check as the monitor hands it over.
inline RowCheckResult check_of(int row, int pass, int64_t at) {
    const HistoryRecord record = record_of(row, pass, at);
    RowCheckResult r;
    r.row = row;
    auto& c = r.entry.cells;
    c[kColTitle] = record.title;
    c[kColProductId] = record.product_id;
    c[kColSalesNow] = record.sales_now;
    c[kColSold] = record.sold;
    c[kColCouponLink] = record.coupon_link;
    c[kColClaimedNow] = record.claimed_now;
    c[kColRate] = record.rate;
    c[kColState] = record.state;
    r.checked_at = local_from_epoch(at);
    return r;
}

// Records `passes` passes over `rows` rows through the writer, one second apart; the number
// written.
inline uint64_t write_history(const std::filesystem::path& file, int rows, int passes) {
    HistoryWriterOptions options;
    options.queue_capacity = 20000;
    options.retention_days = 100000;
    HistoryWriter writer(file, options);
    int64_t at = kHistoryStart;
    for (int pass = 0; pass < passes; ++pass) {
        for (int row = 0; row < rows; ++row)
            writer.record(check_of(row, pass, at++));
        if (pass % 100 == 99) writer.flush();  // keeps the queue below its bound
    }
    writer.close();
    return writer.written();
}

// A fresh folder under the system's temporary one with a history file of `passes` passes over
// `rows` rows; says how long writing took and how large the file is. The caller removes the
// folder.
inline std::filesystem::path written_history_dir(const char* name, int rows, int passes) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / (name + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = history_file_path(dir);
    const auto t0 = Clock::now();
    const uint64_t written = write_history(file, rows, passes);
    std::printf("history: %llu records written in %.1f s, file %.1f MB\n",
                static_cast<unsigned long long>(written), ms_since(t0) / 1000.0,
                static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0));
    return dir;
}

}  // namespace korvane::bench
