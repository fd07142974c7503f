// The console's add: the add form and its message box in memory around the window's steps.
#include "console/console_add.h"

#include "adding/click_link.h"
#include "adding/manual_add.h"
#include "text/code_page.h"

namespace korvane {
namespace {

class MemoryForm final : public AddForm {
  public:
    explicit MemoryForm(const ConsoleAddRequest& r)
        : qq_(r.qq), product_(r.product_link), coupon_(r.coupon_link), title_(r.title) {}
    Text qq() override { return qq_; }
    Text product_link() override { return product_; }
    Text coupon_link() override { return coupon_; }
    Text title() override { return title_; }
    void set_qq(const Text& text) override { qq_ = text; }
    void set_product_link(const Text& text) override { product_ = text; }
    void set_coupon_link(const Text& text) override {
        // The add rewrites the coupon box into its canonical link before it reads the page,
        // and empties the box once the row is in: the first is the new row's link.
        if (!rewritten_coupon_) rewritten_coupon_ = text;
        coupon_ = text;
    }
    void set_title(const Text& text) override { title_ = text; }
    void focus_qq() override {}
    void set_add_enabled(bool) override {}

    const std::optional<Text>& rewritten_coupon() const { return rewritten_coupon_; }

  private:
    Text qq_, product_, coupon_, title_;
    std::optional<Text> rewritten_coupon_;
};

// The one message an add shows, kept instead of shown.
class KeptMessage final : public Dialogs {
  public:
    MessageAnswer message(const Text& text, const Text&, MessageButtons buttons) override {
        if (!seen_) {
            seen_ = true;
            text_ = text;
        }
        return buttons == MessageButtons::yes_no ? MessageAnswer::no : MessageAnswer::ok;
    }
    bool input_integer(const Text&, const Text&, const Text&, int&) override { return false; }
    const Text& text() const { return text_; }

  private:
    bool seen_ = false;
    Text text_;
};

class TextOnlyClipboard final : public Clipboard {
  public:
    explicit TextOnlyClipboard(Text text) : text_(std::move(text)) {}
    Text text() override { return text_; }
    void set_text(const Text& text) override { text_ = text; }

  private:
    Text text_;
};

}  // namespace

ConsoleAddResult run_console_add(const ConsoleAddRequest& request, ConsoleAddContext& context) {
    MemoryForm form(request);
    KeptMessage message;
    ManualAddContext add{form, context.table, context.saver, message, context.probes};
    add.stop = context.stop;
    if (request.promotion_text) {
        TextOnlyClipboard clipboard(*request.promotion_text);
        TransferError short_link_error = TransferError::none;
        const ClickLinkResolver resolve = [&](const Text& link) {
            if (context.resolve) return context.resolve(link);
            ClickLinkRun chain;
            chain.stop = context.stop;
            chain.gate = context.gate;
            chain.error = &short_link_error;
            return ResolveClickLink(link, chain);
        };
        const PromotionTextResult found = FillFromPromotionText(clipboard, form, resolve);
        add.empty_product_cause = promotion_text_cause(found, "推广文案中", short_link_error);
    }
    const Text product_box = form.product_link();

    ConsoleAddResult result;
    if (!ManualAdd(add)) {
        const Text& text = message.text();
        const size_t cut = text.find('\n');
        result.error = utf8_from_gbk(text.substr(0, cut));
        if (cut != Text::npos) result.cause = utf8_from_gbk(text.substr(cut + 1));
        if (result.error.empty()) result.error = "添加已取消";
        return result;
    }
    const RowKey key{text_strip_spaces(ExtractProductId(product_box)),
                     text_strip_spaces(form.rewritten_coupon().value_or(Text()))};
    // The last row with the key is the one just appended, wherever other rows moved meanwhile.
    for (ConsoleRow& row : snapshot_rows(context.table)) {
        if (row.entry.cells[kColProductId] == key.product_id &&
            row.entry.cells[kColCouponLink] == key.coupon_link) {
            result.row = std::move(row);
        }
    }
    return result;
}

}  // namespace korvane
