/*
 * Checks the manual add of one watch-list row from the form's boxes, along with two helpers it
 * relies on: ExtractProductId cuts the product ID out of the product box, and NormaliseCouponLink
 * rebuilds the coupon link. The fixture gives ManualAdd a context holding the in-memory form and
 * table, a saver that writes the list file into a temporary directory, scripted dialogs, a fixed
 * clock and page probes. The probes answer with canned pages and record each request. Each test
 * checks what the add shows, requests, stores and saves, and whether it leaves the form untouched
 * or clears it.
 */
#include "adding/manual_add.h"

#include <gtest/gtest.h>
#include <memory>

#include <unistd.h>

#include "files/file_io.h"
#include "support/host_doubles.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// The coupon page link with the shop host the tests run with (the build's default).
Text shop_coupon_link(const Text& activity, const Text& seller) {
    // The query always lists activityId before sellerId. An unrecognised box therefore yields this
    // link with both values empty, not an empty string.
    return "http://shop.m.taobao.com/shop/coupon.htm?activityId=" + activity +
           "&sellerId=" + seller;
}

// One ExtractProductId case: the product box text and the ID the function must return for it.
struct IdCase {
    const char* box;
    const char* id;
};

TEST(ExtractProductId, CutsTheFirstIdParameterInAnyCase) {
    // The ID is found by a search for "id=" that ignores letter case, and it stops at the next
    // "&". Spaces and line breaks after the value stay in the result. When a "-" follows, the text
    // before it is read as a number and printed back, so "abc-1" gives "0" and a 17-digit ID comes
    // out in exponent form. Boxes with no "?" use a fallback that does observe case.
    const IdCase cases[] = {
        {"https://item.taobao.com/item.htm?id=123&spm=x", "123"},
        {"https://item.taobao.com/item.htm?spm=x&id=123", "123"},
        {"https://x/item.htm?ID=42&x=1", "42"},
        {"https://x/item.htm?skuId=5&id=123", "5"},  // the first "id=" ends skuId=
        {"https://x/item.htm?id=45-6", "45"},
        {"https://x/item.htm?id=abc-1", "0"},
        {"https://x/?id=77qq", "77"},
        {"https://x/?id=12345678901234567", "12345678901234567"},  // no "-": kept as text
        {"https://x/?id=12345678901234567-", "1.234567890123e+16"},
        {"123456", ""},
        {"", ""},
        {"id=", ""},
        {"a id=1 & b", "1 "},
        {"?id=1&id=2&", "1"},
        {"ID=9", ""},  // the fallback observes case
        {"x\r\nid=5\r\n", "5\r\n"},
    };
    // The box text is streamed with each failure so the failing case can be told apart.
    for (const IdCase& c : cases)
        EXPECT_EQ(ExtractProductId(c.box), c.id) << c.box;
}

TEST(NormaliseCouponLink, RebuildsTheCanonicalCouponPageLink) {
    // Canonical parameter names, underscored names, names in any letter case, "&amp;" separators
    // and spaces around "=" or "&" all give the same rebuilt link. Boxes that carry neither
    // parameter give the link with empty values.
    const struct {
        const char* box;
        const char* activity;
        const char* seller;
    } cases[] = {
        {"https://shop.m.taobao.com/shop/coupon.htm?sellerId=111&activityId=222", "222", "111"},
        {"https://x/?seller_id=111&activity_id=222", "222", "111"},
        {"https://x/?activityId=222&amp;sellerId=111", "222", "111"},
        {"https://x/?ActivityId=3&SELLERID=4&y=1", "3", "4"},
        {" https://x/?activityId = 5 & sellerId=6 ", "5", "6"},
        {"", "", ""},
        {"https://uland.taobao.com/coupon/edetail?e=abc", "", ""},
        {"x?activityId=1&amp;amp;sellerId=2&amp;", "1", "2"},
    };
    for (const auto& c : cases) {
        // The box goes through gbk() first, so the function gets text in the code page the form
        // uses.
        EXPECT_EQ(NormaliseCouponLink(gbk(c.box)), shop_coupon_link(c.activity, c.seller)) << c.box;
    }
}

TEST(NormaliseCouponLink, NeverKeepsLineBreaks) {
    // Line breaks after each value must be dropped, or they would end up inside the link stored in
    // the table.
    const Text link = NormaliseCouponLink("?activityId=1\r\n&sellerId=2\r\n");
    EXPECT_EQ(link.find("\r\n"), Text::npos);
    EXPECT_EQ(link, shop_coupon_link("1", "2"));
}

class ManualAddTest : public ::testing::Test {
  protected:
    // The fixture is rebuilt for every test, and one test also calls SetUp again for each case.
    // The temporary directory is new each time, so a leftover list file can't make a save check
    // pass.
    void SetUp() override {
        temp_ = std::make_unique<test::TempDir>("add");
        dir_ = temp_->path();
        form_ = MemoryAddForm{};
        form_.qq_text = "12 34";
        form_.product = "https://item.taobao.com/item.htm?id=123&spm=x";
        form_.coupon = "https://shop.m.taobao.com/shop/coupon.htm?sellerId=111&activityId=222";
        // The title holds an ordinary space and a full-width space, and the add must remove both.
        // The sales figure also holds spaces, which become "1234" in the row.
        form_.title_text = gbk("夏季 新款　短袖");
        item_page_ = gbk("{\"sold\":\"月销 1 234 笔\"}");
        // The coupon page carries the coupon marker plus the rest and count figures. The row takes
        // the count " 20 " trimmed to 20, and the total 100 from 80 and 20 added.
        coupon_page_ = gbk("优惠券<i class=\"rest\">80</i><i class=\"count\"> 20 </i>");
    }
    void TearDown() override { temp_.reset(); }

    // Runs one add against a fresh context that saves into the temporary directory. Each probe
    // records "item:<id>:<tries>" or "coupon:<link>:<tries>" and answers with the fixture's
    // result, carrying the page set for this test. The adjust hook runs last, so a test can
    // replace probes, set a stop flag or set empty_product_cause over these defaults.
    bool add(const std::function<void(ManualAddContext&)>& adjust = {}) {
        FileTableSaver saver(dir_ / kListFileName);
        ManualAddContext c{form_, table_, saver, dialogs_, {}};
        c.probes.fetch_item = [this](const Text& id, int tries, const std::atomic<bool>*) {
            asked_.push_back("item:" + id + ":" + std::to_string(tries));
            PageResult r = item_result_;
            r.page = item_page_;
            return r;
        };
        c.probes.fetch_coupon = [this](const Text& link, int tries, const std::atomic<bool>*) {
            asked_.push_back("coupon:" + link + ":" + std::to_string(tries));
            PageResult r = coupon_result_;
            r.page = coupon_page_;
            return r;
        };
        // A fixed clock makes the date cell in the new row predictable.
        c.clock = [] { return DateTime{2026, 12, 11, 0, 0, 0}; };
        c.on_stage = [this](AddStage stage) { stages_.push_back(stage); };
        if (adjust) adjust(c);
        return ManualAdd(c);
    }

    std::unique_ptr<test::TempDir> temp_;
    fs::path dir_;
    MemoryAddForm form_;
    // The table, dialogs and the asked_ and stages_ logs outlive each add() call. Tests that
    // repeat add() must clear them between cases.
    MemoryWatchTable table_;
    ScriptedDialogs dialogs_;
    Text item_page_, coupon_page_;
    // How the pages came: a response with status 200 unless a test says otherwise.
    PageResult item_result_ = PageResult::of({});
    PageResult coupon_result_ = PageResult::of({});
    std::vector<Text> asked_;
    std::vector<AddStage> stages_;
};

// Five existing rows make the new row number 6, and the new row is appended at index 5.
TEST_F(ManualAddTest, SuccessAppendsTheRowClearsTheFormAndSaves) {
    for (int i = 0; i < 5; ++i)
        table_.insert_row();
    ASSERT_TRUE(add());
    const Text canonical = shop_coupon_link("222", "111");
    // Each page is fetched once with one try. The coupon request goes to the rebuilt link, not the
    // raw box text.
    EXPECT_EQ(asked_, (std::vector<Text>{"item:123:1", "coupon:" + canonical + ":1"}));
    ASSERT_EQ(table_.row_count(), 6);
    // Cell by cell: the row number, QQ without its space, the title without either kind of space,
    // the ID, the sales figure (twice), "0", the canonical link, the total 100 (80 and 20), the
    // claimed count 20 (twice), an empty cell, the unchecked status, and the clock's date.
    const Text expected[14] = {"6",
                               "1234",
                               gbk("夏季新款短袖"),
                               "123",
                               "1234",
                               "1234",
                               "0",
                               canonical,
                               "100",
                               "20",
                               "20",
                               "",
                               gbk("未检测"),
                               gbk("2026年12月11日")};
    for (int c = 0; c < 14; ++c)
        EXPECT_EQ(table_.get_cell(5, c), expected[c]) << c;
    EXPECT_EQ(table_.row_image(5), 0);
    EXPECT_EQ(form_.qq_text, "");
    EXPECT_EQ(form_.product, "");
    EXPECT_EQ(form_.coupon, "");
    EXPECT_EQ(form_.title_text, "");
    EXPECT_EQ(form_.focus_calls, 1);
    // The form is disabled for the add and enabled again once it ends.
    EXPECT_EQ(form_.enabled_history, (std::vector<bool>{false, true}));
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(stages_, (std::vector<AddStage>{AddStage::checking_item, AddStage::checking_coupon}));
    Bytes saved;
    // The saved file must hold exactly the bytes the table serialises to, so the save runs after
    // the row is in place.
    ASSERT_TRUE(read_file(dir_ / kListFileName, saved));
    EXPECT_EQ(saved, list_file_bytes(table_));
}

// Each failure keeps its message and tells, on a second line, the cause the program knows.
TEST_F(ManualAddTest, EachFailureShowsItsMessageAndItsCauseAndChangesOnlyTheCouponBox) {
    // The good pages are copied before the loop, because each case's SetUp resets item_page_ and
    // coupon_page_.
    const Text good_item = item_page_;
    const Text good_coupon = coupon_page_;
    const PageResult answered = PageResult::of({});
    const PageResult refused = PageResult::without_page(TransferError::cannot_connect, 0);
    const PageResult timed_out = PageResult::without_page(TransferError::timed_out, 0);
    const PageResult status_500 = PageResult::without_page(TransferError::none, 500);
    const struct {
        const char* name;
        Text item;
        PageResult item_result;
        Text coupon;
        PageResult coupon_result;
        const char* message;
        const char* cause;
        // requests is 1 when the item check fails, so the coupon is never fetched. It is 2 when
        // only the coupon check fails.
        size_t requests;
    } cases[] = {
        {"no sales marker", gbk("月 销"), answered, good_coupon, answered,
         "宝贝检测失败,请确定是否填写的宝贝ID!", "页面中没有“月销”", 1},
        {"empty item page", "", answered, good_coupon, answered,
         "宝贝检测失败,请确定是否填写的宝贝ID!", "服务器返回了空页面", 1},
        {"item host refuses", "", refused, good_coupon, answered,
         "宝贝检测失败,请确定是否填写的宝贝ID!", "无法连接（连接被拒绝或主机不可达）", 1},
        {"item host silent", "", timed_out, good_coupon, answered,
         "宝贝检测失败,请确定是否填写的宝贝ID!", "服务器响应超时", 1},
        {"item host fails", "error", status_500, good_coupon, answered,
         "宝贝检测失败,请确定是否填写的宝贝ID!", "服务器返回状态 500", 1},
        {"empty coupon page", good_item, answered, "", answered, "优惠券检测失败!",
         "服务器返回了空页面", 2},
        {"coupon host refuses", good_item, answered, "", refused, "优惠券检测失败!",
         "无法连接（连接被拒绝或主机不可达）", 2},
        {"coupon expired", good_item, answered, gbk("优惠券 该优惠券不存在或者已经过期"), answered,
         "优惠券失效了~!", "页面显示该优惠券不存在或者已经过期", 2},
        {"shop closed", good_item, answered, gbk("您浏览店铺不存在或已经关闭"), answered,
         "优惠券失效了~!", "页面显示店铺不存在或已经关闭", 2},
        {"no coupon marker", good_item, answered, gbk("<html>error</html>"), answered,
         "优惠券检测失败!", "页面中没有“优惠券”", 2},
        {"coupon page status 404", good_item, answered, gbk("<html>error</html>"),
         PageResult::without_page(TransferError::none, 404), "优惠券检测失败!",
         "服务器返回状态 404", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown and SetUp give each case a fresh directory and form. The table, dialog log and
        // request log live outside them, so they are cleared by hand.
        TearDown();
        SetUp();
        table_.delete_all_rows();
        dialogs_.messages.clear();
        asked_.clear();
        item_page_ = c.item;
        item_result_ = c.item_result;
        coupon_page_ = c.coupon;
        coupon_result_ = c.coupon_result;
        EXPECT_FALSE(add());
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0].text, gbk(c.message) + "\n" + gbk(c.cause));
        EXPECT_EQ(dialogs_.messages[0].title, gbk("提示"));
        EXPECT_EQ(dialogs_.messages[0].buttons, MessageButtons::ok);
        EXPECT_EQ(asked_.size(), c.requests);
        EXPECT_EQ(table_.row_count(), 0);
        EXPECT_FALSE(file_exists(dir_ / kListFileName));
        // The coupon box is rewritten to the canonical link even when the add then fails. The
        // other boxes keep their text.
        EXPECT_EQ(form_.coupon, shop_coupon_link("222", "111"));  // rewritten before the probes
        EXPECT_EQ(form_.qq_text, "12 34");
        EXPECT_EQ(form_.enabled_history, (std::vector<bool>{false, true}));
    }
}

TEST_F(ManualAddTest, BothLinkBoxesEmptySaySoBeforeAnyRequest) {
    // An empty box, ASCII spaces and a lone full-width space all count as blank.
    for (const Text& box : {Text{}, Text("  "), gbk("　")}) {
        dialogs_.messages.clear();
        form_.product = box;
        form_.coupon = box;
        EXPECT_FALSE(
            add([](ManualAddContext& c) { c.empty_product_cause = gbk("剪贴板中没有找到链接"); }));
        EXPECT_TRUE(asked_.empty());
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0].text,
                  gbk("请先填写商品连接和领券地址!") + "\n" + gbk("剪贴板中没有找到链接"));
        // The blank check runs before the coupon link is rewritten, so the coupon box keeps what
        // it had.
        EXPECT_EQ(form_.coupon, box) << "nothing in the form changes";
    }
    // With one of the two boxes filled the add goes ahead as ever.
    form_.product = "";
    form_.coupon = "https://shop.m.taobao.com/shop/coupon.htm?sellerId=1&activityId=2";
    add();
    ASSERT_FALSE(asked_.empty());
    // With the product box empty, the item request goes out with an empty ID.
    EXPECT_EQ(asked_[0], "item::1");
}

// A stop raised while a request waits (the user cancelled) ends the add without a word:
// nothing is added, saved or cleared.
TEST_F(ManualAddTest, AStoppedAddEndsSilentlyAndAddsNothing) {
    // Each wrapper checks that the probe was handed the add's own flag. It raises the flag and
    // then lets the original probe answer. When the stop comes during the item request, the coupon
    // request is never made.
    for (const bool during_coupon : {false, true}) {
        SCOPED_TRACE(during_coupon);
        std::atomic<bool> stop{false};
        asked_.clear();
        const bool added = add([&](ManualAddContext& c) {
            c.stop = &stop;
            PageProbe& probe = during_coupon ? c.probes.fetch_coupon : c.probes.fetch_item;
            probe = [&, inner = probe](const Text& key, int tries, const std::atomic<bool>* s) {
                EXPECT_EQ(s, &stop) << "the request watches the add's flag";
                stop = true;
                return inner(key, tries, s);
            };
        });
        EXPECT_FALSE(added);
        EXPECT_EQ(asked_.size(), during_coupon ? 2u : 1u);
        EXPECT_TRUE(dialogs_.messages.empty());
        EXPECT_EQ(table_.row_count(), 0);
        EXPECT_FALSE(file_exists(dir_ / kListFileName));
        EXPECT_EQ(form_.qq_text, "12 34");
        EXPECT_EQ(form_.title_text, gbk("夏季 新款　短袖"));
    }
}

TEST_F(ManualAddTest, MissingCountsGiveEmptyCellsAndATotalOfZero) {
    // The coupon page carries only its marker, with neither count. The product box "id=9" has no
    // "?" and goes through the case-sensitive fallback, giving ID 9.
    coupon_page_ = gbk("优惠券");
    form_.product = "id=9";
    ASSERT_TRUE(add());
    // In an empty table the new row is number 1.
    EXPECT_EQ(table_.get_cell(0, kColNumber), "1");
    EXPECT_EQ(table_.get_cell(0, kColProductId), "9");
    EXPECT_EQ(table_.get_cell(0, kColCouponTotal), "0");
    EXPECT_EQ(table_.get_cell(0, kColClaimedAtAdd), "");
    EXPECT_EQ(table_.get_cell(0, kColClaimedNow), "");
}

// Whatever the boxes hold, each goes where it belongs: QQ and title (spaces removed) into
// their columns, the ID cut from the product box into the item request and column 3, the
// coupon link rebuilt from the coupon box into the coupon request and column 7.
TEST_F(ManualAddTest, AnyBoxTextGoesWhereItBelongs) {
    // None of the case texts holds an activity or seller parameter, so every case gets this same
    // link.
    const Text empty_link = "http://shop.m.taobao.com/shop/coupon.htm?activityId=&sellerId=";
    const struct {
        Text box;
        Text stripped;
        Text id;
    } cases[] = {
        {gbk("中文 商品链接"), gbk("中文商品链接"), ""},
        {Text(100000, 'x'), Text(100000, 'x'), ""},
        {"id=id=id=&&", "id=id=id=&&", "0"},
        {"&amp;&amp;&amp;", "&amp;&amp;&amp;", ""},
        {"a\r\nb\nc\r", "a\r\nb\nc\r", ""},
        {Text("\xff\xfe\x80", 3), Text("\xff\xfe\x80", 3), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.substr(0, 20));
        table_.delete_all_rows();
        asked_.clear();
        // The form is reset so the QQ and title boxes hold only the case text. The default pages
        // still make every add succeed.
        form_ = MemoryAddForm{};
        form_.product = c.box;
        form_.coupon = c.box;
        form_.qq_text = c.box;
        form_.title_text = c.box;
        ASSERT_TRUE(add());
        EXPECT_EQ(asked_,
                  (std::vector<Text>{"item:" + c.id + ":1", "coupon:" + empty_link + ":1"}));
        ASSERT_EQ(table_.row_count(), 1);
        EXPECT_EQ(table_.get_cell(0, kColQq), c.stripped);
        EXPECT_EQ(table_.get_cell(0, kColTitle), c.stripped);
        EXPECT_EQ(table_.get_cell(0, kColProductId), c.id);
        EXPECT_EQ(table_.get_cell(0, kColCouponLink), empty_link);
        EXPECT_EQ(form_.product, "");
        EXPECT_EQ(form_.enabled_history, (std::vector<bool>{false, true}));
        Bytes saved;
        ASSERT_TRUE(read_file(dir_ / kListFileName, saved));
        EXPECT_EQ(saved, list_file_bytes(table_));
    }
}

}  // namespace
}  // namespace korvane
