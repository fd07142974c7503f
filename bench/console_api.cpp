// The web console under load, against a loopback marketplace. Goals on a 2-core machine:
// GET /api/rows of 10,000 rows under 50 ms; a no-pause 1,000-row pass with 32 event-stream
// clients and 20 API requests a second takes at most 1.1 times as long as without them.
#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/console_access.h"
#include "console/console_rows.h"
#include "console/console_service.h"
#include "monitor/monitor_run.h"
#include "probes/hosts.h"
#include "support/http_test_client.h"
#include "support/loopback_server.h"
#include "support/small_marketplace.h"
#include "watchlist/memory_watch_table.h"

using namespace korvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds `count` rows with product IDs counting up from 1000, so each row is distinct; each title
// ends with its own index and every row gets the same check time, so later passes find rows with
// full cells. The reserve keeps the loop to a single allocation.
std::vector<WatchEntry> rows(int count) {
    std::vector<WatchEntry> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        WatchEntry e = test::added_row(std::to_string(1000 + i));
        e.cells[kColTitle] = gbk("夏季新款纯棉短袖T恤男士宽松百搭半袖上衣 ") + std::to_string(i);
        e.cells[kColCheckTime] = gbk("2026年12月13日9时5分");
        out.push_back(std::move(e));
    }
    return out;
}

// mkdtemp rewrites the trailing XXXXXX of the buffer in place, which is why the pattern string's
// own data is passed. An empty path comes back when the folder could not be made.
fs::path fresh_dir(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

// Holds a monitor controller and a console served over it. The console is declared after the
// controller it refers to, so it is destroyed first and never outlives it. A row pause of 0 runs
// passes back to back.
struct Served {
    explicit Served(const fs::path& dir, MemoryWatchTable& table) {
        ControllerOptions options;
        options.row_pause_ms = 0;
        controller = std::make_unique<MonitorController>(dir, table, options);
        console = std::make_unique<ConsoleService>(*controller);
        ok = console->start({});
        // The bearer token is read from the data folder only after start has returned.
        token = read_console_token(dir);
        base = "http://127.0.0.1:" + std::to_string(console->server().port());
    }
    // Every request carries the bearer token; the answer's status and body come back to the
    // caller.
    test::HttpAnswer get(const std::string& path) const {
        return test::http_call({"GET", base + path, {"Authorization: Bearer " + token}});
    }
    std::unique_ptr<MonitorController> controller;
    std::unique_ptr<ConsoleService> console;
    bool ok = false;
    std::string token;
    std::string base;
};

void rows_route() {
    const fs::path dir = fresh_dir("console-rows");
    MemoryWatchTable table;
    table.append_rows(rows(10000));
    Served served(dir, table);
    if (!served.ok) {
        std::printf("console did not start: %s\n", served.console->error().c_str());
        return;
    }
    std::vector<double> times;
    size_t bytes = 0;
    // Thirty timed requests; after sorting, times[15] is the median and the last entry the
    // slowest. `bytes` keeps the size of the last answer's body.
    for (int i = 0; i < 30; ++i) {
        const auto start = Clock::now();
        const test::HttpAnswer answer = served.get("/api/rows");
        times.push_back(ms_since(start));
        bytes = answer.body.size();
        if (answer.status != 200) std::printf("status %d\n", answer.status);
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "GET /api/rows, 10000 rows (%.1f MB): median %.1f ms, slowest %.1f ms "
        "(goal: under 50 ms)\n",
        static_cast<double>(bytes) / 1e6, times[times.size() / 2], times.back());
    // Where the time goes: the table's copy, the JSON, and the rest (server and wire).
    std::vector<double> copy_ms, json_ms;
    // Times the table copy and the JSON building apart from the server. After sorting, the fastest
    // of the ten is reported, to keep the machine's noise out of the split.
    for (int i = 0; i < 10; ++i) {
        auto at = Clock::now();
        const std::vector<ConsoleRow> copied = snapshot_rows(table);
        copy_ms.push_back(ms_since(at));
        at = Clock::now();
        const std::string json = rows_list_json(copied, {});
        json_ms.push_back(ms_since(at));
    }
    std::sort(copy_ms.begin(), copy_ms.end());
    std::sort(json_ms.begin(), json_ms.end());
    std::printf("  of which (fastest of 10): copy of the table %.1f ms, JSON %.1f ms\n",
                copy_ms.front(), json_ms.front());
    const auto start = Clock::now();
    // A single filtered and sorted request, timed once; its answer is not looked at.
    served.get("/api/rows?q=T%E6%81%A4&sort=sales_now&order=desc");
    std::printf("GET /api/rows searched and sorted: %.1f ms\n", ms_since(start));
    fs::remove_all(dir);
}

// Reads an event stream and throws it away until told to stop.
size_t discard(char*, size_t size, size_t count, void*) {
    // Returning the full size tells curl every byte was taken; any other value would end the
    // transfer.
    return size * count;
}
// curl calls this progress callback during the transfer; a nonzero return aborts it. So setting
// the flag ends a blocked read_stream at curl's next call.
int stop_when(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}
void read_stream(const std::string& url, const std::string& token, std::atomic<bool>& stop) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy keeps any proxy set in the environment out of the loopback connection.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    // Progress calls must be switched on, or the stop callback is never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stop_when);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
    // Blocks until the server ends the stream or the stop flag aborts it. The result is ignored.
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

// Passes one after another, as a monitor without pauses runs them; several, so that a
// measurement is long enough to see past the machine's noise.
constexpr int kPassesPerRun = 4;
// Total milliseconds for kPassesPerRun passes, each on a fresh MonitorRun.
double one_run(Served& served) {
    const auto start = Clock::now();
    for (int pass = 0; pass < kPassesPerRun; ++pass) {
        MonitorRun run;
        served.controller->check_once(run);
    }
    return ms_since(start);
}

void monitor_under_load() {
    const fs::path dir = fresh_dir("console-load");
    MemoryWatchTable table;
    table.append_rows(rows(1000));
    Served served(dir, table);
    if (!served.ok) return;
    // The first run is left out of the figures.
    one_run(served);  // warms the connections and the history file

    std::vector<double> quiet, loaded;
    int requests = 0;
    int events_clients = 0;
    // Five rounds, each a quiet run then a loaded one, so a slow drift of the machine weighs on
    // both sides alike.
    for (int round = 0; round < 5; ++round) {
        quiet.push_back(one_run(served));

        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < 32; ++i)
            clients.emplace_back(read_stream, served.base + "/api/events", served.token,
                                 std::ref(stop));
        // Keeps a fixed schedule of one request every 50 ms, which is 20 a second, alternating
        // status and filtered rows. Adding to `next` instead of sleeping 50 ms keeps the time a
        // request takes from lowering the rate. `requests` is written only by this thread and read
        // after the join.
        std::thread asker([&] {
            auto next = Clock::now();
            for (int i = 0; !stop; ++i) {
                served.get(i % 2 ? "/api/status" : "/api/rows?state=valid");
                ++requests;
                next += 50ms;
                std::this_thread::sleep_until(next);
            }
        });
        // Gives the 32 clients time to connect; the most streams the console counts in any round
        // is what gets printed.
        std::this_thread::sleep_for(300ms);
        events_clients = std::max(events_clients, served.console->events().streams());
        loaded.push_back(one_run(served));
        // Ends the asker's loop and, through stop_when, every stream transfer, so the joins
        // return.
        stop = true;
        asker.join();
        for (std::thread& t : clients)
            t.join();
    }
    std::sort(quiet.begin(), quiet.end());
    std::sort(loaded.begin(), loaded.end());
    // With five runs each, index 2 of the sorted vectors is the median.
    const double q = quiet[quiet.size() / 2];
    const double l = loaded[loaded.size() / 2];
    std::printf(
        "%d no-pause passes over 1000 rows without the console's clients: median %.0f ms "
        "(%.0f-%.0f)\n",
        kPassesPerRun, q, quiet.front(), quiet.back());
    std::printf(
        "with %d event streams and 20 requests a second (%d made): median %.0f ms "
        "(%.0f-%.0f)\n",
        events_clients, requests, l, loaded.front(), loaded.back());
    // Loaded median over quiet median; for example, 1100 ms against 1000 ms prints 1.10, just at
    // the goal.
    std::printf("ratio %.2f (goal: at most 1.10)\n", l / q);
    fs::remove_all(dir);
}

}  // namespace

int main() {
    // A loopback marketplace answering from its figures by ID; all six market hosts point at it
    // before either benchmark runs.
    test::LoopbackServer market{[](const test::RecordedRequest& r) {
        return test::small_marketplace(r, {}, test::MarketFigures::by_id);
    }};
    const std::string at = "127.0.0.1:" + std::to_string(market.port());
    set_market_hosts({at, at, at, at, at, at});
    rows_route();
    monitor_under_load();
    return 0;
}
