/*
 * Drives monitor_loop on the test's own thread, and Monitor through start, stop and shut_down,
 * against an in-memory table wrapped in RecordingTable, a fixed clock and page fetchers that
 * answer from maps the test fills. The fixture's run_passes stops a fresh run from on_pass_done
 * after a set number of passes. Direct monitor_loop calls on run_ stop it from a hook instead:
 * on_row_checked, on_write or the fetcher. Tests then read back cell values, the order of cell
 * writes, the results and saves handed on, progress reports, interval pauses and heartbeat order.
 */
#include "monitor/monitor_cycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "probes/derived_values.h"
#include "text/code_page.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

// Records the order of cell writes and lets a test act in the middle of a check.
class RecordingTable final : public WatchTable {
  public:
    int row_count() const override { return inner.row_count(); }
    int insert_row(int index) override { return inner.insert_row(index); }
    // The cell is written to inner before its column is logged and on_write runs, so a hook that
    // stops the run sees that write already made and already counted in writes.
    void set_cell(int row, int column, const Text& text) override {
        inner.set_cell(row, column, text);
        writes.push_back(column);
        if (on_write) on_write(row, column);
    }
    Text get_cell(int row, int column) const override { return inner.get_cell(row, column); }
    void set_row_image(int row, int image) override { inner.set_row_image(row, image); }
    void delete_row(int row) override { inner.delete_row(row); }
    void delete_all_rows() override { inner.delete_all_rows(); }
    int current_selection() const override { return inner.current_selection(); }
    void set_stale_figures(int row, const StaleFigures& stale) override {
        inner.set_stale_figures(row, stale);
    }
    StaleFigures stale_figures(int row) const override { return inner.stale_figures(row); }
    void run_atomically(const std::function<void()>& step) override { inner.run_atomically(step); }

    // Holds the real cells. Fixture helpers write to it directly, so their setup writes never show
    // up in writes.
    MemoryWatchTable inner;
    // Only the column of each write through this wrapper, in call order, so a test compares it
    // with a list of column numbers.
    std::vector<int> writes;
    // Optional hook run after each recorded write; empty unless a test sets it.
    std::function<void(int row, int column)> on_write;
};

class MonitorCycleTest : public ::testing::Test {
  protected:
    // Wires the setup to the fixture's state: no pause between rows or passes, a fixed clock, and
    // fetchers that answer from item_pages_ and coupon_pages_.
    MonitorCycleTest() {
        setup_.table = &table_;
        setup_.interval_text = [this] { return interval_; };
        setup_.row_pause_ms = 0;
        setup_.min_pass_pause_ms = 0;
        setup_.on_row_result = [this](const RowCheckResult& r) { results_.push_back(r); };
        setup_.save_results = [this] { ++saves_; };
        // Records the minutes it is given and returns a 0 ms pause, so pauses_ gets one entry per
        // pass that reaches its rest and no pass sleeps on the interval.
        setup_.interval_pause = [this](int32_t minutes) {
            pauses_.push_back(minutes);
            return 0;
        };
        setup_.clock = [] { return DateTime{2026, 12, 11, 14, 5, 0}; };
        // Logs the tries count the monitor asks for with each item request. An ID with no page
        // gets an empty page, which the tests treat as unreadable.
        setup_.fetch_item = [this](const Text& id, int tries, const std::atomic<bool>*) {
            item_tries_.push_back(tries);
            return PageResult::of(item_pages_.count(id) ? item_pages_[id] : Text{});
        };
        // The tries count and stop flag are ignored here; only the link chooses the page.
        setup_.fetch_coupon = [this](const Text& link, int, const std::atomic<bool>*) {
            return PageResult::of(coupon_pages_.count(link) ? coupon_pages_[link] : Text{});
        };
    }

    // Old cells hold "old…" markers and sold holds 20, so a test can tell which figures a check
    // replaced and which it kept; the state starts as unchecked.
    void add_row(const Text& id, const Text& link, const Text& sales_at_add) {
        const int row = table_.inner.insert_row();
        table_.inner.set_cell(row, kColProductId, id);
        table_.inner.set_cell(row, kColCouponLink, link);
        table_.inner.set_cell(row, kColSalesAtAdd, sales_at_add);
        table_.inner.set_cell(row, kColSalesNow, "old5");
        table_.inner.set_cell(row, kColSold, "20");
        table_.inner.set_cell(row, kColClaimedNow, "old10");
        table_.inner.set_cell(row, kColRate, "old11");
        table_.inner.set_cell(row, kColState, state_unchecked());
    }

    // A new run of so many passes.
    void run_passes(int passes) {
        // A new MonitorRun each call, so a stop from an earlier call cannot end this run at once.
        MonitorRun run;
        int done = 0;
        // Captures run and done by reference, so the hook is cleared after the loop returns; a
        // later direct monitor_loop call would otherwise call it with both gone.
        setup_.on_pass_done = [&] {
            if (++done == passes) run.stop();
        };
        NoEventPump events;
        monitor_loop(run, setup_, events);
        setup_.on_pass_done = {};
    }

    Text cell(int row, int column) { return table_.get_cell(row, column); }

    RecordingTable table_;
    MonitorSetup setup_;
    // Run for tests that call monitor_loop themselves and stop it from a hook.
    MonitorRun run_;
    // Returned by interval_text on every call, so a test can change it between passes.
    Text interval_ = "10";
    // Minutes handed to interval_pause, one per pass that reaches its pause.
    std::vector<int32_t> pauses_;
    // Tries count of each item request, one entry per request.
    std::vector<int> item_tries_;
    std::map<Text, Text> item_pages_;
    std::map<Text, Text> coupon_pages_;
    // Each result handed to on_row_result.
    std::vector<RowCheckResult> results_;
    // Number of save_results calls.
    int saves_ = 0;
};

// What one pass writes for every mix of readable and unreadable pages. A readable page
// updates its figures; a page unreadable after its tries keeps them, marked stale, and the row
// reads 检测失败 unless its coupon page says the coupon is gone; only a row that reads 检测失败
// counts as a failed check.
TEST_F(MonitorCycleTest, OnePassOverEveryMixOfReadableAndUnreadablePages) {
    // A readable coupon page gives 40 claimed. The valid case then traces as: sales 150 from the
    // spaced digits, sold 150 − 100 = 50, rate 50 × 100 / 40 = 125.
    const Text valid_coupon = gbk("优惠券 <span class=\"count\"> 40 </span>");
    // The gone case reads 90 sales, so sold is 90 − 100 = −10, and claimed and rate keep their old
    // values.
    const Text gone_coupon = gbk("优惠券 该优惠券不存在或者已经过期");
    const struct {
        const char* name;
        Text item;
        Text coupon;
        const char* sales;
        const char* sold;
        const char* claimed;
        const char* rate;
        const Text& state;
        // Column numbers in write order. Comparing the cases: 5 and 6 are written with new sales
        // figures, 10 and 11 with a readable coupon, and 12 and 13 on every finished check.
        std::vector<int> writes;
        bool item_failed, coupon_failed;
    } cases[] = {
        {"valid",
         gbk("<b>月销 1 5 0 笔</b>"),
         valid_coupon,
         "150",
         "50",
         "40",
         "125",
         state_valid(),
         {5, 6, 10, 11, 12, 13},
         false,
         false},
        {"gone",
         gbk("月销90笔"),
         gone_coupon,
         "90",
         "-10",
         "old10",
         "old11",
         state_gone(),
         {5, 6, 12, 13},
         false,
         false},
        {"both pages unreadable",
         "",
         "",
         "old5",
         "20",
         "old10",
         "old11",
         state_failed(),
         {12, 13},
         true,
         true},
        // The rate comes from the sold figure the row kept: 20 × 100 / 40.
        {"item page unreadable",
         gbk("<html>busy</html>"),
         valid_coupon,
         "old5",
         "20",
         "40",
         "50",
         state_failed(),
         {10, 11, 12, 13},
         true,
         false},
        {"coupon page empty",
         gbk("月销150笔"),
         "",
         "150",
         "50",
         "old10",
         "old11",
         state_failed(),
         {5, 6, 12, 13},
         false,
         true},
        {"coupon page without its marker",
         gbk("月销150笔"),
         gbk("<html>error</html>"),
         "150",
         "50",
         "old10",
         "old11",
         state_failed(),
         {5, 6, 12, 13},
         false,
         true},
        // A gone coupon is news whatever the item page did.
        {"gone while the item page is unreadable",
         "",
         gone_coupon,
         "old5",
         "20",
         "old10",
         "old11",
         state_gone(),
         {12, 13},
         true,
         false},
        {"shop closed without the coupon marker",
         gbk("月销150笔"),
         gbk("您浏览店铺不存在或已经关闭"),
         "150",
         "50",
         "old10",
         "old11",
         state_gone(),
         {5, 6, 12, 13},
         false,
         false},
    };
    // Each case starts from an empty table and one row for the same product and link, so the page
    // maps hold only that case's pages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table_.inner.delete_all_rows();
        table_.writes.clear();
        results_.clear();
        item_pages_ = {{"1", c.item}};
        coupon_pages_ = {{"http://c/1", c.coupon}};
        add_row("1", "http://c/1", "100");
        run_passes(1);

        EXPECT_EQ(cell(0, kColSalesNow), c.sales);
        EXPECT_EQ(cell(0, kColSold), c.sold);
        EXPECT_EQ(cell(0, kColClaimedNow), c.claimed);
        EXPECT_EQ(cell(0, kColRate), c.rate);
        EXPECT_EQ(cell(0, kColState), c.state);
        // The check time comes from the fixed clock and is written even when the check failed.
        EXPECT_EQ(cell(0, kColCheckTime), gbk("2026年12月11日14时5分"));
        EXPECT_EQ(table_.writes, c.writes);

        ASSERT_EQ(results_.size(), 1u);
        const RowCheckResult& r = results_[0];
        EXPECT_EQ(r.row, 0);
        EXPECT_EQ(r.previous_state, state_unchecked());
        EXPECT_EQ(r.state(), c.state);
        EXPECT_EQ(r.entry.cells[kColSalesNow], c.sales);
        EXPECT_EQ(r.entry.cells[kColCheckTime], cell(0, kColCheckTime));
        EXPECT_EQ(r.item_failed, c.item_failed);
        EXPECT_EQ(r.coupon_failed(), c.coupon_failed);
        // failed() must be true only for the cases whose expected state is the failed state, not
        // for a gone coupon.
        EXPECT_EQ(r.failed(), &c.state == &state_failed());
        // Sales and sold go stale with the item page, claimed with the coupon page, and the rate
        // with either, since it is worked out from both.
        const StaleFigures stale = table_.stale_figures(0);
        EXPECT_EQ(stale.covers(kColSalesNow), c.item_failed);
        EXPECT_EQ(stale.covers(kColSold), c.item_failed);
        EXPECT_EQ(stale.covers(kColClaimedNow), c.coupon_failed);
        EXPECT_EQ(stale.covers(kColRate), c.item_failed || c.coupon_failed);
        EXPECT_EQ(r.stale, stale);
        EXPECT_EQ(text_from_datetime(r.checked_at), gbk("2026年12月11日14时5分"));
    }
    // One pass over one row per case, so one item request per case, each asked with 3 tries.
    EXPECT_EQ(item_tries_, std::vector<int>(std::size(cases), 3));
}

TEST_F(MonitorCycleTest, ResultsAreHandedOnForSavingAfterEachPassThatCheckedRows) {
    // With no rows, two passes hand on nothing to save.
    run_passes(2);
    EXPECT_EQ(saves_, 0) << "nothing checked, nothing to save";
    add_row("1", "http://c/1", "100");
    add_row("2", "http://c/2", "100");
    run_passes(2);
    // Two passes over two rows: one save per pass, not per row.
    EXPECT_EQ(saves_, 2);

    // A run stopped in the middle of a pass hands on what it checked before the stop.
    saves_ = 0;
    // Stopping as row 0 is checked ends the pass before row 1, yet that one checked row is still
    // saved.
    setup_.on_row_checked = [this](int row) {
        if (row == 0) run_.stop();
    };
    NoEventPump events;
    monitor_loop(run_, setup_, events);
    EXPECT_EQ(saves_, 1);
}

TEST_F(MonitorCycleTest, ProgressTellsEachPassFromItsStartToItsPause) {
    add_row("1", "http://c/1", "100");
    add_row("2", "http://c/2", "100");
    // Hands the minutes back as the pause, so each done report carries the interval text's 10 as
    // pause_ms.
    setup_.interval_pause = [](int32_t minutes) { return minutes; };
    std::vector<MonitorProgress> seen;
    MonitorRun run;
    setup_.on_progress = [&](const MonitorProgress& p) {
        seen.push_back(p);
        // Stopping on pass 3's first report leaves that report as the last one seen.
        if (p.pass == 3) run.stop();
    };
    NoEventPump events;
    monitor_loop(run, setup_, events);
    // Shows a report as pass:checked/rows, with " done" and the pause added once the pass is done.
    const auto text = [](const MonitorProgress& p) {
        return std::to_string(p.pass) + ":" + std::to_string(p.checked) + "/" +
               std::to_string(p.rows) + (p.done ? " done " + std::to_string(p.pause_ms) : "");
    };
    std::vector<std::string> texts;
    for (const MonitorProgress& p : seen)
        texts.push_back(text(p));
    // Each pass reports 0 checked at its start, once after each row, and then once when done, with
    // its pause.
    EXPECT_EQ(texts, (std::vector<std::string>{"1:0/2", "1:1/2", "1:2/2", "1:2/2 done 10", "2:0/2",
                                               "2:1/2", "2:2/2", "2:2/2 done 10", "3:0/2"}));

    // Nothing is told once the run is stopped, and a new run counts its passes from 1.
    seen.clear();
    setup_.on_progress = [&](const MonitorProgress& p) { seen.push_back(p); };
    setup_.on_row_checked = [this](int) { run_.stop(); };
    monitor_loop(run_, setup_, events);
    // The report that would have said 1:1/2 never comes: the stop from on_row_checked arrives
    // before it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(text(seen[0]), "1:0/2");
}

// An empty table still rests between passes, whatever the interval's pause comes to.
TEST_F(MonitorCycleTest, PassesNeverFollowEachOtherWithoutAPause) {
    // Floor on each pass's rest. With the interval pause at 0 ms, two passes over an empty table
    // still take at least 1000 ms.
    setup_.min_pass_pause_ms = 1000;
    const auto t0 = std::chrono::steady_clock::now();
    run_passes(2);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_EQ(pauses_.size(), 2u);
}

// The interval text goes through the interval rule: what it does not take means 10 minutes.
TEST_F(MonitorCycleTest, EmptyTableOnlyPausesAndIntervalIsReadAfreshEachPass) {
    // After the first pass reads "7", the later passes read these texts in turn. "abc" and "0" are
    // not taken and give 10, while "1440" stands.
    const Text texts[] = {"3", "abc", "0", "1440"};
    int pass = 0;
    setup_.interval_pause = [&](int32_t minutes) {
        pauses_.push_back(minutes);
        // After pause n (n < 5) the text becomes texts[n − 1], which the next pass reads.
        if (++pass < 5) interval_ = texts[pass - 1];
        return 0;
    };
    interval_ = "7";
    run_passes(5);
    EXPECT_EQ(pauses_, (std::vector<int32_t>{7, 3, 10, 10, 1440}));
    // With no rows, a pass makes no requests and writes no cell.
    EXPECT_TRUE(item_tries_.empty());
    EXPECT_TRUE(table_.writes.empty());
}

TEST_F(MonitorCycleTest, StopBetweenTwoCellWritesChangesNothingMore) {
    add_row("1", "http://c/1", "100");
    add_row("2", "http://c/2", "100");
    item_pages_["1"] = gbk("月销150笔");
    table_.on_write = [&](int, int column) {
        // Stops on row 0's sales-now write, so that write is the only one recorded.
        if (column == kColSalesNow) run_.stop();
    };
    NoEventPump events;
    monitor_loop(run_, setup_, events);
    EXPECT_EQ(table_.writes, (std::vector<int>{kColSalesNow}));
    // Sold, the state and all of row 1 keep their setup values, and no result is handed on.
    EXPECT_EQ(cell(0, kColSold), "20");
    EXPECT_EQ(cell(0, kColState), state_unchecked());
    EXPECT_TRUE(results_.empty()) << "a check cut short is no result";
    EXPECT_EQ(cell(1, kColSalesNow), "old5");
}

TEST_F(MonitorCycleTest, StopDuringARequestWritesNothing) {
    add_row("1", "http://c/1", "100");
    int requests = 0;
    // The fetcher receives the run's stop flag, and here it raises the stop itself while the
    // request is under way.
    setup_.fetch_item = [&](const Text&, int, const std::atomic<bool>* stop) {
        ++requests;
        run_.stop();  // the user stops while this request is on its way
        EXPECT_TRUE(stop != nullptr && stop->load()) << "the request sees the flag it polls";
        return PageResult::of(gbk("月销150笔"));  // a late answer must not land
    };
    NoEventPump events;
    monitor_loop(run_, setup_, events);
    // After the stop, no further request is made, even though the page came back readable.
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(table_.writes.empty());
    EXPECT_TRUE(results_.empty());
}

TEST_F(MonitorCycleTest, ResultsNeverLandInAnotherProductsRow) {
    add_row("1", "http://c/1", "100");
    add_row("2", "http://c/2", "200");
    item_pages_["1"] = gbk("月销150笔");
    item_pages_["2"] = gbk("月销250笔");
    coupon_pages_["http://c/1"] = gbk("优惠券count\">1<");
    coupon_pages_["http://c/2"] = gbk("优惠券count\">2<");
    // The user deletes row 0 while its item page is being read.
    bool deleted = false;
    setup_.fetch_item = [&](const Text& id, int, const std::atomic<bool>*) {
        if (!deleted) {
            deleted = true;
            // Goes through inner, so the deletion is not recorded; product 2 moves to row 0 while
            // the pass still has two rows in hand.
            table_.inner.delete_row(0);
        }
        return PageResult::of(item_pages_[id]);
    };
    run_passes(1);
    ASSERT_EQ(table_.row_count(), 1);
    EXPECT_EQ(cell(0, kColProductId), "2");
    // Row 0 now holds product 2; product 1's figures were dropped, product 2 was checked as
    // row 1 of the pass, which no longer exists.
    EXPECT_EQ(cell(0, kColSalesNow), "old5");
    EXPECT_EQ(cell(0, kColClaimedNow), "old10");
    EXPECT_EQ(cell(0, kColState), state_unchecked());
    EXPECT_TRUE(results_.empty()) << "no result of one product may stand for another";
}

TEST_F(MonitorCycleTest, RateTextForTheDivisionsThatMatter) {
    // The rate is sold × 100 / claimed: 50 × 100 / 40 = 125, and 7 × 100 / 30 = 23.33… shows as
    // "23.3", one decimal, while whole numbers show none.
    EXPECT_EQ(rate_cell_text(conversion_rate(50, "40")), "125");
    EXPECT_EQ(rate_cell_text(conversion_rate(7, "30")), "23.3");
    EXPECT_EQ(rate_cell_text(conversion_rate(3, "3")), "100");
    EXPECT_EQ(rate_cell_text(conversion_rate(0, "30")), "0");
    EXPECT_EQ(rate_cell_text(conversion_rate(-10, "40")), "-25");
    // A claimed text of 0 or empty gives no rate and an empty cell.
    EXPECT_EQ(rate_cell_text(conversion_rate(5, "0")), "");
    EXPECT_EQ(rate_cell_text(conversion_rate(0, "")), "");
}

// The watchdog's sign of life comes between the steps of a pass, from the monitor's thread,
// and never while a request is under way: a request that hangs must leave it silent.
TEST_F(MonitorCycleTest, HeartbeatBeatsBetweenPagesAndRowsNeverDuringARequest) {
    // Guards steps, since note is reached from the heartbeat, both fetchers and on_pass_done.
    std::mutex mutex;
    std::vector<std::string> steps;
    const auto note = [&](const std::string& step) {
        std::lock_guard lock(mutex);
        steps.push_back(step);
    };
    // Each request outlasts the heartbeat's period many times over.
    const auto slow = [&](const char* name) {
        note(std::string(name) + "{");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        note("}");
        return PageResult::of(Text{});
    };
    setup_.fetch_item = [&](const Text&, int, const std::atomic<bool>*) { return slow("item"); };
    setup_.fetch_coupon = [&](const Text&, int, const std::atomic<bool>*) {
        return slow("coupon");
    };
    setup_.heartbeat = [&] { note("beat"); };
    // A 1 ms period against 20 ms requests: a beat allowed during a request would land between a
    // "{" and its "}".
    setup_.heartbeat_every = std::chrono::milliseconds(1);
    // A 5 ms pause between rows gives room for beats there.
    setup_.row_pause_ms = 5;
    add_row("1", "a", "10");
    add_row("2", "b", "10");
    MonitorRun run;
    setup_.on_pass_done = [&] {
        note("pass");
        run.stop();
    };
    NoEventPump events;
    monitor_loop(run, setup_, events);

    // The pauses between rows beat at the heartbeat's pace: one or more beats each.
    std::vector<std::string> folded;
    // Runs of beats are folded into one, since how many fit in a pause depends on timing.
    for (const std::string& step : steps) {
        if (step == "beat" && !folded.empty() && folded.back() == "beat") continue;
        folded.push_back(step);
    }
    // A beat comes before every request and before the pass ends, and none comes inside a request.
    EXPECT_EQ(folded,
              (std::vector<std::string>{"beat", "item{", "}", "beat", "coupon{", "}", "beat",
                                        "item{", "}", "beat", "coupon{", "}", "beat", "pass"}));
}

TEST(Monitor, StopIsImmediateAndStartBeginsAgainAtRowZero) {
    MemoryWatchTable table;
    for (int i = 0; i < 3; ++i)
        table.set_cell(table.insert_row(), kColProductId, "p");
    std::mutex m;
    std::condition_variable checked;
    std::vector<int> rows_checked;
    MonitorSetup setup;
    setup.table = &table;
    setup.interval_text = [] { return Text("10"); };
    setup.row_pause_ms = 600000;  // a long pause between rows: only a stop ends it
    // An empty result for both pages; the test only counts which rows were checked.
    setup.fetch_item = [](const Text&, int, const std::atomic<bool>*) { return PageResult{}; };
    setup.fetch_coupon = setup.fetch_item;
    // Records each checked row under the mutex and wakes wait_for_rows.
    setup.on_row_checked = [&](int row) {
        std::lock_guard lock(m);
        rows_checked.push_back(row);
        checked.notify_all();
    };
    Monitor monitor(setup);
    const auto wait_for_rows = [&](size_t n) {
        std::unique_lock lock(m);
        return checked.wait_for(lock, std::chrono::seconds(10),
                                [&] { return rows_checked.size() >= n; });
    };
    // After row 0 is checked, the monitor sits in the 600000 ms row pause, which only the stop can
    // end.
    monitor.start();
    ASSERT_TRUE(wait_for_rows(1));
    monitor.stop();
    // running() is already false when stop returns.
    EXPECT_FALSE(monitor.running());
    // Restarting checks row 0 again rather than going on to row 1, so rows_checked ends as {0, 0}.
    monitor.start();
    ASSERT_TRUE(wait_for_rows(2));
    NoEventPump events;
    const auto t0 = std::chrono::steady_clock::now();
    // shut_down returns well within 5 s although a 600000 ms row pause was under way.
    monitor.shut_down(events);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(rows_checked, (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace korvane
