// A data directory whose rows point at a loopback marketplace, for the command line's tests:
// the small marketplace with figures by ID (item "bad" answers 500, coupon "gone" is a closed
// shop, "hang" never answers, a number is the claimed count).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_run.h"
#include "history/history_reader.h"
#include "history/history_record.h"
#include "probes/endpoints.h"
#include "probes/hosts.h"
#include "support/loopback_server.h"
#include "support/small_marketplace.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"
#include "text/code_page.h"
#include "text/local_time.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

namespace korvane::test {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

struct StartRow {
    const char* title;  // UTF-8
    const char* product_id;
    const char* activity_id;
    const char* claimed_now = "";
    const char* rate = "";
};

class CliFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        server_.set_handler(market);
        set_market_hosts({host(), host(), host(), host(), host(), host()});
        env_.clock = [] { return DateTime{2026, 12, 12, 14, 5, 0}; };
        env_.push_drain_limit = std::chrono::seconds(5);
    }
    void TearDown() override { set_market_hosts(default_market_hosts()); }

    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path list_file() const { return dir() / kListFileName; }

    // small_marketplace.h with figures by ID: item "130" sells 130, coupon "8" has 8 claimed.
    static Reply market(const RecordedRequest& r) {
        return small_marketplace(r, {}, MarketFigures::by_id);
    }

    // The list file with these rows, as the window would have saved them after adding.
    void write_rows(const std::vector<StartRow>& rows) {
        MemoryWatchTable table;
        for (const StartRow& start : rows) {
            const int row = table.insert_row();
            table.set_cell(row, kColQq, "10001");
            table.set_cell(row, kColTitle, gbk_from_utf8(start.title));
            table.set_cell(row, kColProductId, start.product_id);
            table.set_cell(row, kColSalesAtAdd, "100");
            table.set_cell(row, kColCouponLink, coupon_page_url(start.activity_id, "9"));
            table.set_cell(row, kColCouponTotal, "50");
            table.set_cell(row, kColClaimedAtAdd, "5");
            table.set_cell(row, kColClaimedNow, start.claimed_now);
            table.set_cell(row, kColRate, start.rate);
            table.set_cell(row, kColState, gbk("未检测"));
        }
        ASSERT_TRUE(save_list_file(table, list_file()));
    }

    // Faults a run works through but must end with a failure status for.
    void add_incomplete_record() const {
        std::ofstream(list_file(), std::ios::binary | std::ios::app)
            << gbk("{Vek}只有一个字段=QXT分割=");
    }
    void block_history() const { std::filesystem::create_directory(history_file_path(dir())); }

    std::unique_ptr<MemoryWatchTable> saved_table() const {
        auto table = std::make_unique<MemoryWatchTable>();
        NoEventPump events;
        load_list_file(*table, list_file(), events);
        return table;
    }

    // "checked_at state" of every recorded check of the product, oldest first.
    std::vector<std::string> history_of(const std::string& product_id) const {
        HistoryReader reader;
        std::vector<std::string> out;
        if (!reader.open(history_file_path(dir()))) return out;
        reader.visit(product_id, [&](const StoredCheck& c) {
            out.push_back(iso8601_from_epoch(c.checked_at) + " " + std::string(c.state));
        });
        return out;
    }

    // How many checks of the product the history holds (a record may stand for several).
    int64_t checks_of(const std::string& product_id) const {
        HistoryReader reader;
        int64_t checks = 0;
        if (!reader.open(history_file_path(dir()))) return 0;
        reader.visit(product_id, [&](const StoredCheck& c) { checks += c.checks; });
        return checks;
    }

    CliRun run(std::vector<std::string> args, bool with_data_dir = true) {
        if (with_data_dir) {
            args.insert(args.begin(), dir().string());
            args.insert(args.begin(), "--data-dir");
        }
        std::ostringstream out, err;
        CliRun result;
        result.status = run_cli(args, out, err, env_);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // The MARKET_* variables that point a child process at the loopback marketplace.
    std::vector<std::string> market_env() const {
        std::vector<std::string> env;
        for (const char* name : {"MARKET_ITEM_DETAIL_HOST", "MARKET_SHOP_HOST", "MARKET_ITEM_HOST",
                                 "MARKET_CLICK_HOST", "MARKET_COUPON_SITE_HOST", "MARKET_H5_HOST"})
            env.push_back(std::string(name) + "=" + host());
        return env;
    }

    // Waits until a request whose target holds `part` has come, at most `limit`.
    bool wait_for_request(const std::string& part, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const RecordedRequest& r : server_.requests()) {
                if (r.target.find(part) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    ZoneScope zone_{"CST-8"};
    TempDir dir_{"cli"};
    LoopbackServer server_;
    CliEnvironment env_;
};

}  // namespace korvane::test
