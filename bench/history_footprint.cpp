// The history's size over time: 30 simulated days of 1,000 rows checked every 10 minutes,
// about 1 check in 10 reading a changed figure, written through the real writer pass by pass.
// Goals: the file projected to 180 days at 300 MB or less; the write-ahead log, emptied after
// each pass, never over 4 MB.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "bench_common.h"
#include "history_checks.h"

using namespace korvane;
using bench::ms_since;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 1000;
constexpr int kDays = 30;
constexpr int kPassesPerDay = 24 * 6;
constexpr int64_t kPassSeconds = 600;

double mb(uintmax_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

uintmax_t size_or_zero(const fs::path& file) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("km-footprint-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = history_file_path(dir);
    const fs::path wal = file.string() + "-wal";

    // Each row's current figures; a check changes one of them with a chance of 1 in 10.
    std::vector<RowCheckResult> rows;
    for (int r = 0; r < kRows; ++r)
        rows.push_back(bench::check_of(r, 0, bench::kHistoryStart));
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> percent(0, 99);

    int64_t now = bench::kHistoryStart;
    HistoryWriterOptions options;
    options.retention_days = 180;
    options.now = [&now] { return now; };
    HistoryWriter writer(file, options);

    uintmax_t wal_peak = 0;
    uint64_t changed = 0;
    const auto t0 = bench::Clock::now();
    for (int day = 0; day < kDays; ++day) {
        for (int pass = 0; pass < kPassesPerDay; ++pass) {
            for (RowCheckResult& check : rows) {
                if (percent(random) < 10) {
                    auto& sales = check.entry.cells[kColSalesNow];
                    sales = std::to_string(std::stoi(sales) + 1);
                    ++changed;
                }
                check.checked_at = local_from_epoch(now);
                writer.record(check);
            }
            writer.flush();
            // The log as the pass left it, before it is emptied.
            wal_peak = std::max(wal_peak, size_or_zero(wal));
            writer.end_pass();
            now += kPassSeconds;
        }
        writer.flush();
        if ((day + 1) % 10 == 0) {
            std::printf("  day %2d: file %7.1f MB, %.0f s so far\n", day + 1,
                        mb(size_or_zero(file)), ms_since(t0) / 1000);
        }
    }
    writer.close();
    const double seconds = ms_since(t0) / 1000;
    const uint64_t checks = static_cast<uint64_t>(kRows) * kDays * kPassesPerDay;
    const uintmax_t size = size_or_zero(file);
    std::printf(
        "%llu checks (%llu with a changed figure) in %.0f s: file %.1f MB after %d days, "
        "%.1f bytes a check; projected to 180 days %.1f MB (goal: 300 MB or less); "
        "write-ahead log at most %.2f MB (goal: under 4 MB)\n",
        static_cast<unsigned long long>(checks), static_cast<unsigned long long>(changed), seconds,
        mb(size), kDays, static_cast<double>(size) / static_cast<double>(checks),
        mb(size) * 180.0 / kDays, mb(wal_peak));
    fs::remove_all(dir);
    return 0;
}
