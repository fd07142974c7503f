// The controller of one data folder over an in-memory table, against the loopback marketplace:
// what a pass hands to the history, the alerts, the list file and the observers, and in which
// order; rows that left the table; the end of a run; the probes and the interval it runs with.
#include "control/monitor_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "history/history_reader.h"
#include "history/history_record.h"
#include "probes/endpoints.h"
#include "probes/hosts.h"
#include "support/loopback_server.h"
#include "support/small_marketplace.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::added_row;

// What an observer hears, a line each, from whichever thread tells it.
class Heard final : public ControllerObserver {
  public:
    void progress(const MonitorProgress& p) override {
        add(p.done ? "pause " + std::to_string(p.pause_ms)
                   : "progress " + std::to_string(p.checked));
    }
    void row_checked(const RowCheckResult& result) override { add("row " + result.product_id()); }
    void alerts_raised(const std::vector<AlertEvent>& events) override {
        for (const AlertEvent& e : events)
            add(std::string(alert_kind_name(e.kind)) + " " + e.product_id);
    }
    void results_saved() override { add("saved"); }
    void pass_done() override { add("pass"); }
    void list_file_saved(const ListFileSave& save) override {
        add(save.result.ok() ? "file" : "file failed");
    }
    void notice(const Text& text) override { add("notice " + utf8_from_gbk(text)); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool wait_for(const std::string& line) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] {
            return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
        });
    }

  private:
    void add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class MonitorControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(market_.running());
        const std::string at = "127.0.0.1:" + std::to_string(market_.port());
        set_market_hosts({at, at, at, at, at, at});
    }
    void TearDown() override { set_market_hosts(default_market_hosts()); }

    ControllerOptions options(Heard& heard) {
        ControllerOptions o;
        o.observers = {&heard};
        o.row_pause_ms = 0;
        return o;
    }
    std::unique_ptr<MemoryWatchTable> list_file(const std::filesystem::path& dir) {
        auto saved = std::make_unique<MemoryWatchTable>();
        NoEventPump events;
        load_list_file(*saved, dir / kListFileName, events);
        return saved;
    }
    size_t checks_recorded(const std::filesystem::path& dir, const char* activity) {
        HistoryReader reader;
        std::vector<HistoryRecord> records;
        if (!reader.open(history_file_path(dir))) return 0;
        reader.row_history(Text("60") + activity, coupon_page_url(activity, "77"), records);
        return records.size();
    }

    test::LoopbackServer market_{
        [](const test::RecordedRequest& r) { return test::small_marketplace(r, "2"); }};
    test::TempDir dir_{"control"};
};

TEST_F(MonitorControllerTest, APassGoesToTheHistoryTheAlertsTheListFileAndTheObserversInOrder) {
    MemoryWatchTable table;
    table.append_rows({added_row("1"), added_row("2")});
    Heard heard;
    Heard removed;
    MonitorController control(dir_.path(), table, options(heard));
    control.add_observer(&removed);
    control.remove_observer(&removed);

    MonitorRun run;
    control.check_once(run);
    ASSERT_TRUE(control.flush_saves(10s));
    EXPECT_EQ(heard.lines(),
              (std::vector<std::string>{"progress 0", "row 601", "progress 1", "coupon_gone 602",
                                        "row 602", "saved", "file"}));
    EXPECT_TRUE(removed.lines().empty());

    const auto saved = list_file(dir_.path());
    ASSERT_EQ(saved->row_count(), 2);
    EXPECT_EQ(saved->get_cell(0, kColSalesNow), "150");
    EXPECT_EQ(saved->get_cell(1, kColState), state_gone());
    control.session().history().flush();
    EXPECT_EQ(checks_recorded(dir_.path(), "1"), 1u);
    EXPECT_EQ(checks_recorded(dir_.path(), "2"), 1u);
}

// After a pass the alerts forget the rows deleted meanwhile, in the history file too: the
// same product added again is new, and its gone coupon is told once more.
TEST_F(MonitorControllerTest, RowsThatLeftTheTableAreForgottenAfterAPass) {
    const struct {
        const char* name;
        bool running_monitor;  // else a single pass
    } cases[] = {{"a pass of the running monitor", true}, {"a single pass", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir(std::string("control-forget-") + (c.running_monitor ? "run" : "once"));
        {
            MemoryWatchTable table;
            table.append_rows({added_row("1"), added_row("2")});
            Heard heard;
            MonitorController control(dir.path(), table, options(heard));
            MonitorRun first;
            control.check_once(first);
            ASSERT_TRUE(heard.wait_for("coupon_gone 602"));
            table.delete_row(1);
            if (c.running_monitor) {
                control.set_pauses(0, [](int32_t) { return 60000; });
                control.start();
                ASSERT_TRUE(heard.wait_for("pass"));
                NoEventPump events;
                control.shut_down(events);
            } else {
                MonitorRun second;
                control.check_once(second);
            }
            EXPECT_TRUE(control.finish(ExitSave::none, 10s, 10s).session.history_written);
        }
        MemoryWatchTable table;
        table.append_rows({added_row("2")});
        Heard heard;
        MonitorController control(dir.path(), table, options(heard));
        MonitorRun run;
        control.check_once(run);
        const auto lines = heard.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "coupon_gone 602"), lines.end());
    }
}

// The end of a run: the exit save writes what no save has written yet, a single pass's end
// leaves the file as its pass saved it, and a dry run never writes the list file; the checks
// are in the history each time.
TEST_F(MonitorControllerTest, TheEndOfARunSavesAsAskedAndADryRunNeverWritesTheListFile) {
    const struct {
        const char* name;
        ExitSave exit_save;
        bool dry_run;
        const char* qq_in_file;  // nullptr: no list file
    } cases[] = {
        {"exit save", ExitSave::table, false, "edited"},
        {"no exit save", ExitSave::none, false, ""},
        {"dry run", ExitSave::table, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir(std::string("control-end-") + std::to_string(&c - cases));
        MemoryWatchTable table;
        table.append_rows({added_row("1")});
        Heard heard;
        ControllerOptions o = options(heard);
        o.dry_run = c.dry_run;
        MonitorController control(dir.path(), table, std::move(o));
        MonitorRun run;
        control.check_once(run);
        table.set_cell(0, kColQq, "edited");
        const ControllerEnd end = control.finish(c.exit_save, 10s, 10s);
        EXPECT_TRUE(end.saves_done);
        EXPECT_TRUE(end.session.history_written);
        EXPECT_EQ(checks_recorded(dir.path(), "1"), 1u);
        if (!c.qq_in_file) {
            EXPECT_FALSE(std::filesystem::exists(dir.path() / kListFileName));
            continue;
        }
        const auto saved = list_file(dir.path());
        ASSERT_EQ(saved->row_count(), 1);
        EXPECT_EQ(saved->get_cell(0, kColQq), c.qq_in_file);
        EXPECT_EQ(saved->get_cell(0, kColSalesNow), "150");
    }
}

// Probes set while stopped are the ones the next run asks, and the pause after a pass is the
// interval source's minutes.
TEST_F(MonitorControllerTest, ARunAsksTheProbesOfItsStartAndPausesByTheIntervalSource) {
    MemoryWatchTable table;
    table.append_rows({added_row("1"), added_row("3")});
    Heard heard;
    ControllerOptions o = options(heard);
    o.interval_text = [] { return Text("3"); };
    // The pause is spread by ±10 %: the lowest end of 3 minutes.
    o.random = [] { return 0.0; };
    MonitorController control(dir_.path(), table, std::move(o));
    std::atomic<int> asked = 0;
    const auto probe = [&asked](const char* page) {
        return [&asked, page](const Text&, int, const std::atomic<bool>*) {
            ++asked;
            return PageResult::of(gbk(page));
        };
    };
    control.set_probes({probe("月销150笔"), probe("<b>优惠券</b><i class=\"count\">40</i>")});
    EXPECT_FALSE(control.running());
    control.start();
    EXPECT_TRUE(control.running());
    ASSERT_TRUE(heard.wait_for("pause 162000"));
    control.stop();
    EXPECT_FALSE(control.running());
    NoEventPump events;
    control.shut_down(events);
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(market_.request_count(), 0u);
    EXPECT_EQ(table.get_cell(1, kColState), state_valid());
}

}  // namespace
}  // namespace korvane
