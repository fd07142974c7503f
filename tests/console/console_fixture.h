// A web console serving an in-memory table of one data folder, its monitor reading the small
// loopback marketplace; requests carry the folder's access token unless told otherwise.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "console/console_access.h"
#include "console/console_service.h"
#include "probes/hosts.h"
#include "support/http_test_client.h"
#include "support/loopback_server.h"
#include "support/small_marketplace.h"
#include "support/temp_dir.h"
#include "watchlist/memory_watch_table.h"

namespace korvane::test {

class ConsoleFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(market_.running());
        const std::string at = "127.0.0.1:" + std::to_string(market_.port());
        set_market_hosts({at, at, at, at, at, at});
        ControllerOptions options;
        options.row_pause_ms = 0;
        controller_ = std::make_unique<MonitorController>(dir_.path(), table_, options);
        console_ = std::make_unique<ConsoleService>(*controller_);
        ConsoleServeOptions serve;
        serve.version = "9.8.7";
        ASSERT_TRUE(console_->start(serve)) << console_->error();
        token_ = read_console_token(dir_.path());
        ASSERT_FALSE(token_.empty());
    }
    void TearDown() override {
        console_.reset();
        controller_.reset();
        set_market_hosts(default_market_hosts());
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(console_->server().port()) + path;
    }
    HttpAnswer call(const std::string& method, const std::string& path,
                    const std::string& body = {}, std::vector<std::string> headers = {}) {
        headers.push_back("Authorization: Bearer " + token_);
        return http_call({method, url(path), headers, body});
    }
    HttpAnswer get(const std::string& path) { return call("GET", path); }
    static nlohmann::json json_of(const HttpAnswer& answer) {
        return nlohmann::json::parse(answer.body, nullptr, false);
    }

    LoopbackServer market_{[](const RecordedRequest& r) { return small_marketplace(r, "2"); }};
    TempDir dir_{"console"};
    MemoryWatchTable table_;
    std::unique_ptr<MonitorController> controller_;
    std::unique_ptr<ConsoleService> console_;
    std::string token_;
};

}  // namespace korvane::test
