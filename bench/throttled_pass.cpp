// A pass over 1,000 rows with no gap of its own between requests (请求间隔毫秒=0), against a
// loopback marketplace whose hosts each allow 5 requests a second and answer 429 with
// Retry-After: 2 beyond that. Goals: no row failed, throttle answers at most 2 % of the
// requests, and the pass within 1.3 times the least time the limit allows (the requests to
// the busiest host at 5 a second).
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench_common.h"
#include "control/monitor_controller.h"
#include "monitor/monitor_run.h"
#include "probes/hosts.h"
#include "support/small_marketplace.h"
#include "support/throttling_marketplace.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

using namespace korvane;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 1000;
constexpr double kPerSecond = 5;

fs::path fresh_dir() {
    std::string pattern = (fs::temp_directory_path() / "throttled-pass-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace

int main() {
    test::ThrottlingMarketplace market;
    if (!market.running()) {
        std::fprintf(stderr, "the loopback marketplace did not start\n");
        return 1;
    }
    const std::string item = market.host("item");
    const std::string shop = market.host("shop");
    for (const std::string& host : {item, shop})
        market.limit(host,
                     test::RateLimit{kPerSecond, kPerSecond, test::RetryAfterForm::seconds, 2});
    set_market_hosts({item, shop, item, item, item, item});

    const fs::path dir = fresh_dir();
    MemoryWatchTable table;
    std::vector<WatchEntry> rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back(test::added_row(std::to_string(1000 + i)));
    table.append_rows(rows);

    ControllerOptions options;
    options.request_gap_ms = 0;
    options.probe_timeout_s = 5;
    int failed = 0;
    double seconds = 0;
    {
        MonitorController control(dir, table, std::move(options));
        MonitorRun run;
        const auto t0 = bench::Clock::now();
        control.check_once(run);
        seconds = bench::ms_since(t0) / 1000;
        control.finish(ExitSave::none, std::chrono::seconds(10), std::chrono::seconds(1));
    }
    for (int row = 0; row < kRows; ++row)
        if (table.get_cell(row, kColState) == state_failed()) ++failed;

    std::map<std::string, int> per_host;
    int throttles = 0;
    const std::vector<test::Arrival> arrivals = market.arrivals();
    for (const test::Arrival& a : arrivals) {
        ++per_host[a.host];
        if (a.status == 429) ++throttles;
    }
    int busiest = 0;
    for (const auto& [host, count] : per_host)
        busiest = std::max(busiest, count);
    const double least = busiest / kPerSecond;
    const double share = arrivals.empty() ? 0 : 100.0 * throttles / arrivals.size();
    std::printf(
        "throttled pass: %d rows, %d failed (goal 0); %zu requests, %d throttle answers = %.2f %% "
        "(goal <= 2 %%); %.1f s, %.3f x the least %.1f s (goal <= 1.3 x)\n",
        kRows, failed, arrivals.size(), throttles, share, seconds, seconds / least, least);
    set_market_hosts(default_market_hosts());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return failed == 0 && share <= 2 && seconds <= 1.3 * least ? 0 : 1;
}
