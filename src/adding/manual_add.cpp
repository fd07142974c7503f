#include "adding/manual_add.h"

#include "probes/derived_values.h"
#include "probes/endpoints.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// A query value up to the next "&", or up to the end when it is the last parameter.
Text query_value(const Text& link, const Text& key) {
    Text value = text_between(link, key, "&");
    if (value.empty()) value = text_between(link + "Vek", key, "Vek");
    return value;
}

// Re-enables the add button however the add ends.
class AddButtonGuard {
  public:
    explicit AddButtonGuard(AddForm& form) : form_(form) { form_.set_add_enabled(false); }
    ~AddButtonGuard() { form_.set_add_enabled(true); }
    AddButtonGuard(const AddButtonGuard&) = delete;
    AddButtonGuard& operator=(const AddButtonGuard&) = delete;

  private:
    AddForm& form_;
};

bool stopped(const ManualAddContext& c) {
    return c.stop != nullptr && c.stop->load();
}

// The message, and under it the cause when there is one. A stopped add says nothing.
bool fail(ManualAddContext& c, const char* message, const Text& cause = {}) {
    if (stopped(c)) return false;
    Text text = gbk(message);
    if (!cause.empty()) text += "\n" + cause;
    c.dialogs.message(text, gbk("提示"), MessageButtons::ok);
    return false;
}

// What a gone coupon page says, for the message's second line.
Text gone_cause(const Text& page) {
    const struct {
        const char* phrase;
        const char* cause;
    } causes[] = {
        {"该优惠券不存在或者已经过期", "页面显示该优惠券不存在或者已经过期"},
        {"您浏览店铺不存在或已经关", "页面显示店铺不存在或已经关闭"},
    };
    for (const auto& c : causes) {
        if (text_find(page, gbk(c.phrase)) != -1) return gbk(c.cause);
    }
    return {};
}

}  // namespace

Text ExtractProductId(const Text& product_box) {
    Text id = text_between(product_box, "id=", "&");
    if (id.empty()) id = text_after_last(product_box, "id=");
    if (text_find(id, "-") != -1 || text_find(id, "qq") != -1 || text_find(id, "=") != -1) {
        id = text_from_double(text_to_number(id));
    }
    return id;
}

Text NormaliseCouponLink(const Text& coupon_box) {
    const Text l = text_strip_spaces(coupon_box);
    const Text seller_key = text_find(l, "seller_id", 1, true) != -1 ? "seller_id=" : "sellerId=";
    const Text seller = query_value(l, seller_key);
    // "ctivityId=" without its a: the marker search ignores case, so it also meets "ActivityId=".
    const Text activity_key =
        text_find(l, "activity_id", 1, true) != -1 ? "activity_id=" : "ctivityId=";
    const Text activity = query_value(l, activity_key);
    Text link = coupon_page_url(activity, seller);
    link = text_replace(link, "amp;");
    return text_replace(link, "\r\n");
}

bool ManualAdd(ManualAddContext& c) {
    AddButtonGuard button(c.form);
    const Text product_box = c.form.product_link();
    const Text coupon_box = c.form.coupon_link();
    if (text_strip_spaces(product_box).empty() && text_strip_spaces(coupon_box).empty()) {
        return fail(c, "请先填写商品连接和领券地址!", c.empty_product_cause);
    }
    const Text product_id = text_strip_spaces(ExtractProductId(product_box));
    c.form.set_coupon_link(NormaliseCouponLink(coupon_box));

    if (stopped(c)) return false;
    if (c.on_stage) c.on_stage(AddStage::checking_item);
    const PageResult item = c.probes.fetch_item(product_id, 1, c.stop);
    if (text_find(item.page, gbk("月销")) == -1) {
        const Text cause = text_strip_spaces(product_box).empty() && !c.empty_product_cause.empty()
                               ? c.empty_product_cause
                               : describe_page_failure(item, gbk("月销"));
        return fail(c, "宝贝检测失败,请确定是否填写的宝贝ID!", cause);
    }
    const Text sales = text_strip_spaces(text_between(item.page, gbk("月销"), gbk("笔")));

    if (stopped(c)) return false;
    if (c.on_stage) c.on_stage(AddStage::checking_coupon);
    const Text coupon_link = text_strip_spaces(c.form.coupon_link());
    const PageResult coupon_result = c.probes.fetch_coupon(coupon_link, 1, c.stop);
    const Text& coupon = coupon_result.page;
    if (coupon.empty()) {
        return fail(c, "优惠券检测失败!", describe_page_failure(coupon_result, gbk("优惠券")));
    }
    if (coupon_gone(coupon)) return fail(c, "优惠券失效了~!", gone_cause(coupon));
    if (text_find(coupon, gbk("优惠券")) == -1) {
        return fail(c, "优惠券检测失败!", describe_page_failure(coupon_result, gbk("优惠券")));
    }

    const Text remaining = text_between(coupon, "rest\">", "<");
    const Text claimed_raw = text_between(coupon, "count\">", "<");
    const Text claimed = text_strip_spaces(claimed_raw);
    WatchEntry entry;
    entry.cells[kColQq] = text_strip_spaces(c.form.qq());
    entry.cells[kColTitle] = text_strip_spaces(c.form.title());
    entry.cells[kColProductId] = product_id;
    entry.cells[kColSalesAtAdd] = sales;
    entry.cells[kColSalesNow] = sales;
    entry.cells[kColSold] = Text(1, '0');  // assigning the literal trips a GCC 12 false -Wrestrict
    entry.cells[kColCouponLink] = coupon_link;
    entry.cells[kColCouponTotal] = text_from_int(coupon_total(remaining, claimed_raw));
    entry.cells[kColClaimedAtAdd] = claimed;
    entry.cells[kColClaimedNow] = claimed;
    entry.cells[kColState] = gbk("未检测");
    entry.cells[kColCheckTime] = text_from_datetime(c.clock ? c.clock() : now_local());
    // One step, so the number shown is the new row's position even while the monitor runs;
    // a stop that came first leaves the table alone.
    bool added = false;
    c.table.run_atomically([&] {
        if (stopped(c)) return;
        entry.cells[kColNumber] = text_from_int(c.table.row_count() + 1);
        c.table.append_rows({entry});
        added = true;
    });
    if (!added) return false;

    c.form.set_qq({});
    c.form.set_product_link({});
    c.form.set_coupon_link({});
    c.form.set_title({});
    c.form.focus_qq();
    c.saver.save(c.table);
    return true;
}

}  // namespace korvane
