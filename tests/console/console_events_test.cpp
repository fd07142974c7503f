// The console's live events: what the monitor's thread publishes goes to the streams in
// batches, a batch keeps only its latest progress, a flood turns into one "read afresh", and
// the pass status follows the checks.
#include "console/console_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace korvane {
namespace {

using namespace std::chrono_literals;

class KeptStream final : public EventStream {
  public:
    bool send(std::string_view chunk) override {
        std::lock_guard lock(mutex_);
        chunks_.emplace_back(chunk);
        return true;
    }
    bool open() const override { return true; }
    void close() override {}
    std::vector<std::string> chunks() const {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    bool wait_for_chunks(size_t count) const {
        for (int i = 0; i < 500 && chunks().size() < count; ++i)
            std::this_thread::sleep_for(10ms);
        return chunks().size() >= count;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> chunks_;
};

TEST(ConsoleEvents, APassReachesTheStreamsInBatchesWithOnlyTheLatestProgress) {
    ConsoleEvents events(now_local, 200ms);
    auto stream = std::make_shared<KeptStream>();
    events.add_stream(stream);
    ASSERT_TRUE(stream->wait_for_chunks(1));  // the greeting: retry hint and progress
    events.publish("progress", R"({"done":1})");
    events.publish("row", R"({"key":"a"})");
    events.publish("progress", R"({"done":2})");
    events.publish("row", R"({"key":"b"})");
    ASSERT_TRUE(stream->wait_for_chunks(2));
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> chunks = stream->chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1],
              "event: row\ndata: {\"key\":\"a\"}\n\n"
              "event: row\ndata: {\"key\":\"b\"}\n\n"
              "event: progress\ndata: {\"done\":2}\n\n");
}

TEST(ConsoleEvents, AFloodTheClientsCannotTakeBecomesOneReadAfresh) {
    ConsoleEvents events(now_local, 300ms);
    auto stream = std::make_shared<KeptStream>();
    events.add_stream(stream);
    ASSERT_TRUE(stream->wait_for_chunks(1));
    const std::string row(1000, 'x');
    for (size_t sent = 0; sent < ConsoleEvents::kMostGathered + 10000; sent += row.size())
        events.publish("row", row);
    events.publish("row", R"({"key":"last"})");
    ASSERT_TRUE(stream->wait_for_chunks(2));
    const std::string batch = stream->chunks()[1];
    EXPECT_LT(batch.size(), ConsoleEvents::kMostGathered);
    EXPECT_EQ(batch.rfind("event: rows\ndata: {\"resync\":true}\n\n", 0), 0u);
    EXPECT_NE(batch.find("{\"key\":\"last\"}"), std::string::npos);
}

TEST(ConsoleEvents, NobodyListeningCostsNothingAndAPassEndsWithItsLastRow) {
    ConsoleEvents events(now_local, 10ms);
    events.progress({1, 2, 0, false, 0, 0, {}, {}});
    RowCheckResult checked;
    checked.row = 0;
    events.row_checked(checked);
    PassStatus pass = events.pass_status();
    EXPECT_TRUE(pass.running);
    EXPECT_EQ(pass.done, 1);
    checked.row = 1;
    events.row_checked(checked);
    pass = events.pass_status();
    EXPECT_FALSE(pass.running);
    EXPECT_EQ(pass.done, 2);
    EXPECT_FALSE(pass.last_pass_end.empty());
    EXPECT_EQ(pass.next_pass_start, "");
    events.progress({1, 2, 2, true, 60000, 0, {}, {}});
    EXPECT_FALSE(events.pass_status().next_pass_start.empty());
    // What the next pass waits for is said as the window says it, and only while it lasts.
    events.progress({2, 2, 1, false, 0, 42, "item.localhost:80", {}});
    EXPECT_EQ(events.pass_status().waiting, "受限，42 秒后继续");
    events.progress({2, 2, 1, false, 0, 0, {}, DateTime{2026, 12, 14, 8, 0, 0}});
    EXPECT_EQ(events.pass_status().waiting, "不在检测时段，08:00 继续");
    events.progress({2, 2, 1, false, 0, 0, {}, {}});
    EXPECT_EQ(events.pass_status().waiting, "");
}

}  // namespace
}  // namespace korvane
