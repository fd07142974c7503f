// Resolution of the marketplace's click-redirect short links into the product link they
// lead to. The chain is walked through the Location headers of the direct client, and its
// last step is a request built here from the first target, a token of the second target and
// a referrer line naming the second target.
#pragma once

#include <atomic>
#include <functional>

#include "text/text.h"
#include "web/fetch_via_winhttp.h"

namespace korvane {

class ProbeGate;

// Sends one request of the chain; fetch_via_winhttp unless a test hands in its own.
using WinHttpFetch = std::function<Text(const WinHttpCall&)>;

// The most requests one resolution makes: 5 + 3 + 1 + 5.
constexpr int kMostClickLinkRequests = 14;

struct ClickLinkRun {
    // Raised from another thread, it ends the resolution at once with the empty text.
    const std::atomic<bool>* stop = nullptr;
    // Before each request: its number from 1, and the most there can be.
    std::function<void(int request, int most)> on_request;
    // Out: why the last request that failed got no response (none when every one did).
    TransferError* error = nullptr;
    WinHttpFetch fetch;
    // Each request waits for its host's turn and reports its answer; a host being waited out
    // gets no request (the error is then `throttled`).
    ProbeGate* gate = nullptr;
};

// The Location of the final request, or the empty text when the chain breaks. Every step
// runs whatever the earlier ones gave, so a dead link still costs 5 + 3 + 1 + 5 requests
// (those with an empty URL fail inside the client at once).
Text ResolveClickLink(const Text& short_link, const ClickLinkRun& run = {});

}  // namespace korvane
