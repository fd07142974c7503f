// Soak: the monitor checks thousands of rows for several passes with no pause, on the in-memory
// table and on the window's table, against a loopback marketplace that answers slowly, resets
// connections, fails with 500, sends garbage, invalid UTF-8 and bodies over the client's size
// bound, stays silent, or trickles its answer. Every pass must finish, leave every row with
// its own product's figures (or its earlier ones, marked failed), and memory must not grow
// from pass to pass. Part of the long-running group; `make soak` runs it alone.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/memory_policy.h"
#include "monitor/monitor_cycle.h"
#include "probes/endpoints.h"
#include "probes/hosts.h"
#include "probes/probes.h"
#include "support/loopback_server.h"
#include "text/code_page.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

#ifdef KM_SOAK_WINDOW_TABLE
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include "app/qt_event_pump.h"
#include "app/qt_watch_table.h"
#endif

using namespace korvane;
using namespace std::chrono_literals;
using test::Fault;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

namespace {

constexpr int kPasses = 3;
// A pass's growth allowed once the first pass has settled every row's texts.
constexpr long kGrowthPerPassKb = 2 * 1024;

long rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

int id_of(const std::string& target, const char* key) {
    const size_t at = target.find(key);
    return at == std::string::npos ? -1 : std::atoi(target.c_str() + at + std::strlen(key));
}

// Deterministic faults: one request in n of each kind, spread by the request number.
Reply answer(const RecordedRequest& r, uint64_t n) {
    switch (n % 50) {
        case 3:
            return Reply::failing(Fault::close_before_reply);
        case 7: {
            Reply e = Reply::ok("internal error");
            e.status = 500;
            return e;
        }
        case 11:
            return Reply::ok(std::string("\x00\xFF\xFE garbage \xC3\x28", 14));
        case 13: {
            Reply slow = Reply::ok("");
            slow.delay = 30ms;
            slow.fault = Fault::close_mid_body;
            slow.body = std::string(200, 'x');
            slow.partial_body = 50;
            return slow;
        }
        default:
            break;
    }
    if (n % 4000 == 29) return Reply::failing(Fault::never_reply);  // until the client gives up
    if (n % 4000 == 31) {  // a byte every 200 ms: cut off at the deadline
        return Reply::trickling(std::string(60, ' ') + "{\"x\":\"月销1笔\"}", 200ms);
    }
    if (n % 2000 == 17) {  // over the size bound: streamed, never held in memory
        Reply big;
        big.stream_length = 20ull << 20;
        big.fill = [](uint64_t, char* out, size_t len) { std::memset(out, 'z', len); };
        return big;
    }
    if (const int id = id_of(r.target, "?id="); id >= 0) {
        return Reply::ok("{\"x\":\"月销" + std::to_string(1000 + id) + "笔\"}");
    }
    const int activity = id_of(r.target, "activityId=");
    if (activity % 10 == 9) return Reply::ok("优惠券 该优惠券不存在或者已经过期");
    return Reply::ok("优惠券<i class=\"count\">" + std::to_string(activity % 97) + "</i>");
}

struct PassFigures {
    double seconds = 0;
    long rss_kb = 0;
};

struct SoakOutcome {
    std::vector<PassFigures> passes;
    int wrong = 0;
    int failed = 0;
    int gone = 0;
};

void fill(WatchTable& table, int rows) {
    std::vector<WatchEntry> entries(rows);
    for (int i = 0; i < rows; ++i) {
        entries[i].cells[kColProductId] = std::to_string(i);
        entries[i].cells[kColCouponLink] = coupon_page_url(std::to_string(i), "1");
        entries[i].cells[kColSalesAtAdd] = "1000";
    }
    table.append_rows(std::move(entries));
}

// Every row holds its own product's figures, or none yet, or its earlier ones with the state
// that says the last check failed.
void judge(const WatchTable& table, int rows, SoakOutcome& out) {
    const Text& normal = state_valid();
    const Text& gone = state_gone();
    const Text& failed = state_failed();
    for (int i = 0; i < rows; ++i) {
        const Text sales = table.get_cell(i, kColSalesNow);
        const Text claimed = table.get_cell(i, kColClaimedNow);
        const Text state = table.get_cell(i, kColState);
        if (table.get_cell(i, kColProductId) != std::to_string(i)) ++out.wrong;
        if (!sales.empty() && (sales != std::to_string(1000 + i) ||
                               table.get_cell(i, kColSold) != std::to_string(i))) {
            ++out.wrong;
        }
        if (state == gone) {
            ++out.gone;
            if (i % 10 != 9) ++out.wrong;
        } else if (state == failed) {
            ++out.failed;
        } else if (state != normal) {
            ++out.wrong;
        } else if (!claimed.empty() && claimed != std::to_string(i % 97)) {
            ++out.wrong;
        }
    }
}

// Runs kPasses passes over `table`; `wait` blocks until `done` holds, running whatever the
// table's owner must run meanwhile.
SoakOutcome soak(const char* name, WatchTable& table, int rows, LoopbackServer& server,
                 EventPump& events,
                 const std::function<bool(const std::function<bool()>& done)>& wait) {
    MonitorSetup setup;
    setup.table = &table;
    // Passes follow each other after the shortest pause.
    setup.interval_pause = [](int32_t) { return 0; };
    setup.row_pause_ms = 0;
    // A short time-out, so that silent and trickling answers cost seconds, not minutes.
    const PageProbes probes = marketplace_probes(1);
    setup.fetch_item = probes.fetch_item;
    setup.fetch_coupon = probes.fetch_coupon;

    SoakOutcome out;
    std::mutex m;
    int passes_done = 0;
    auto pass_start = std::chrono::steady_clock::now();
    setup.on_row_checked = [&](int row) {
        // The server's own log of requests is not the monitor's memory: keep it short.
        if (row % 100 == 0) server.clear_requests();
    };
    setup.on_pass_done = [&] {
        const auto now = std::chrono::steady_clock::now();
        PassFigures f{std::chrono::duration<double>(now - pass_start).count(), rss_kb()};
        pass_start = now;
        std::lock_guard lock(m);
        out.passes.push_back(f);
        std::printf("soak %s: pass %d of %d rows in %.1f s, %.1f MB resident\n", name,
                    passes_done + 1, rows, f.seconds, f.rss_kb / 1024.0);
        std::fflush(stdout);
        ++passes_done;
    };

    Monitor monitor(setup);
    monitor.start();
    const bool finished = wait([&] {
        std::lock_guard lock(m);
        return passes_done >= kPasses;
    });
    monitor.stop();
    monitor.shut_down(events);
    if (!finished) {
        std::printf("soak %s: %d passes did not finish in time\n", name, kPasses);
        ++out.wrong;
        return out;
    }
    judge(table, rows, out);
    return out;
}

bool report(const char* name, const SoakOutcome& out) {
    bool steady = out.passes.size() >= 2;
    for (size_t p = 2; p < out.passes.size(); ++p) {
        steady = steady && out.passes[p].rss_kb - out.passes[1].rss_kb < kGrowthPerPassKb;
    }
    const long growth =
        out.passes.size() >= 2 ? out.passes.back().rss_kb - out.passes[1].rss_kb : 0;
    std::printf(
        "soak %s: rows with another row's figures: %d; rows whose last check failed: %d; gone "
        "coupons: %d; memory from the second pass to the last %+.1f MB: %s\n",
        name, out.wrong, out.failed, out.gone, growth / 1024.0,
        out.wrong == 0 && steady ? "passed" : "FAILED");
    return out.wrong == 0 && steady;
}

}  // namespace

int main(int argc, char* argv[]) {
    keep_large_blocks_out_of_the_heap();
    std::atomic<uint64_t> served{0};
    LoopbackServer server([&](const RecordedRequest& r) { return answer(r, served++); });
    if (!server.running()) return 2;
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    set_market_hosts({at, at, at, at, at, at});
    bool passed = true;

    {
        MemoryWatchTable table;
        constexpr int kRows = 5000;
        fill(table, kRows);
        NoEventPump events;
        const SoakOutcome out =
            soak("memory table", table, kRows, server, events, [](const auto& done) {
                const auto until = std::chrono::steady_clock::now() + 15min;
                while (!done()) {
                    if (std::chrono::steady_clock::now() > until) return false;
                    std::this_thread::sleep_for(50ms);
                }
                return true;
            });
        passed = report("memory table", out) && passed;
    }

#ifdef KM_SOAK_WINDOW_TABLE
    // The window's table: every write crosses to this thread, which runs its events meanwhile.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    {
        QtWatchTable table;
        constexpr int kRows = 2000;
        fill(table, kRows);
        QtEventPump events;
        const SoakOutcome out =
            soak("window table", table, kRows, server, events, [](const auto& done) {
                // An event loop that looks every 50 ms: the thread sleeps between the
                // monitor's calls instead of spinning.
                const auto until = std::chrono::steady_clock::now() + 15min;
                QEventLoop loop;
                QTimer look;
                QObject::connect(&look, &QTimer::timeout, &loop, [&] {
                    if (done() || std::chrono::steady_clock::now() > until) loop.quit();
                });
                look.start(50);
                loop.exec();
                return done();
            });
        passed = report("window table", out) && passed;
    }
#else
    (void)argc;
    (void)argv;
#endif
    std::printf("soak: %s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
