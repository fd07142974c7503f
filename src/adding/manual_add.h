// Adding a product by hand: the product ID is cut from the product box, the coupon link is
// rebuilt into the shop coupon page's one canonical form, both pages are probed once, and
// only when both answer as expected is a row appended and the list file saved.
#pragma once

#include <atomic>
#include <functional>

#include "host/add_form.h"
#include "host/dialogs.h"
#include "probes/page_probe.h"
#include "watchlist/table_saver.h"
#include "watchlist/watch_table.h"

namespace korvane {

Text ExtractProductId(const Text& product_box);
Text NormaliseCouponLink(const Text& coupon_box);

// The request an add is waiting for, for a busy indicator.
enum class AddStage { checking_item, checking_coupon };

struct ManualAddContext {
    AddForm& form;
    WatchTable& table;
    TableSaver& saver;
    Dialogs& dialogs;
    PageProbes probes;
    std::function<DateTime()> clock = now_local;
    // Raised (from any thread), it ends the add at its next step without a word: the
    // request in flight is aborted and nothing is added.
    const std::atomic<bool>* stop = nullptr;
    std::function<void(AddStage)> on_stage = {};
    // Why the product box came to be empty, when the caller knows better than the add (the
    // promotion text had no link, a short link did not resolve): the cause line of a message
    // about an empty product box.
    Text empty_product_cause = {};
};

// True when a row was added. Every failure shows its message (a second line tells the cause
// when it is known) and leaves table, file and form (but the rewritten coupon box) as they
// were; the add button is enabled again on every exit. A stopped add shows nothing.
bool ManualAdd(ManualAddContext& c);

}  // namespace korvane
