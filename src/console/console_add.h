// An add asked for by the console: the window's add (or its one-click fill and add) run on
// an add form held in memory, its message answered as the window would show it.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "adding/promotion_text.h"
#include "console/console_rows.h"
#include "probes/page_probe.h"
#include "watchlist/table_saver.h"

namespace korvane {

class ProbeGate;

// Texts in GBK, as the form's boxes hold them.
struct ConsoleAddRequest {
    Text qq;
    Text product_link;
    Text coupon_link;
    Text title;
    // Set: the form is filled from this promotion text first, as the one-click add does.
    std::optional<Text> promotion_text;
};

struct ConsoleAddResult {
    std::optional<ConsoleRow> row;  // the new row, when one was added
    std::string error;              // the message's first line (UTF-8), when none was
    std::string cause;              // its second line, when there is one
};

struct ConsoleAddContext {
    WatchTable& table;
    TableSaver& saver;
    PageProbes probes;
    const std::atomic<bool>* stop = nullptr;
    ClickLinkResolver resolve = {};  // empty: short links are walked on the network
    ProbeGate* gate = nullptr;       // the walk's per-host pace
};

ConsoleAddResult run_console_add(const ConsoleAddRequest& request, ConsoleAddContext& context);

}  // namespace korvane
