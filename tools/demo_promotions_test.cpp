// The demo's promotion texts, copied as a user copies them, go through the one-click path
// (extraction, short-link resolution, the add) against the simulated marketplace.
#include "demo_promotions.h"

#include <gtest/gtest.h>

#include <atomic>

#include "adding/manual_add.h"
#include "adding/promotion_text.h"
#include "market_model.h"
#include "market_pages.h"
#include "probes/probes.h"
#include "support/host_doubles.h"
#include "support/loopback_server.h"
#include "text/code_page.h"
#include "watchlist/memory_watch_table.h"

namespace korvane::sim {
namespace {

// Records nothing: the add's saving is not what this test is about.
class NoSaver final : public TableSaver {
  public:
    void save(const WatchTable&) override {}
    void remove() override {}
};

TEST(DemoPromotions, OneClickFillsAndAddsEveryDemoText) {
    std::atomic<double> now{0.0};
    MarketPages pages{"", [&] { return now.load(); }};
    test::LoopbackServer server{[&](const test::RecordedRequest& r) { return pages.answer(r); }};
    ASSERT_TRUE(server.running());
    // The names the demo script exports.
    const std::string port = ":" + std::to_string(server.port());
    const MarketHosts hosts{"detail.localhost" + port, "shop.localhost" + port,
                            "item.localhost" + port,   "click.localhost" + port,
                            "coupon.localhost" + port, "h5.localhost" + port};
    set_market_hosts(hosts);

    const std::string expected_ids[] = {"600000000201", click_product("demotea")};
    const std::vector<std::string> texts = demo_promotion_texts(hosts);
    ASSERT_EQ(texts.size(), std::size(expected_ids));
    MemoryWatchTable table;
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        MemoryClipboard clipboard;
        clipboard.content = gbk_from_utf8(texts[i]);
        MemoryAddForm form;
        form.qq_text = "10001";
        const PromotionTextResult found = FillFromPromotionText(clipboard, form);
        EXPECT_FALSE(found.unresolved_short_link);
        EXPECT_NE(form.product.find("id=" + expected_ids[i]), Text::npos) << form.product;
        EXPECT_NE(form.coupon.find("/shop/coupon.htm?"), Text::npos) << form.coupon;

        NoSaver saver;
        ScriptedDialogs dialogs;
        ManualAddContext add{form, table, saver, dialogs, marketplace_probes()};
        EXPECT_TRUE(ManualAdd(add));
        EXPECT_TRUE(dialogs.messages.empty());
        ASSERT_EQ(table.row_count(), static_cast<int>(i) + 1);
        EXPECT_EQ(table.get_cell(static_cast<int>(i), kColProductId), expected_ids[i]);
        EXPECT_EQ(table.get_cell(static_cast<int>(i), kColState), gbk("未检测"));
    }
    set_market_hosts(default_market_hosts());
}

}  // namespace
}  // namespace korvane::sim
