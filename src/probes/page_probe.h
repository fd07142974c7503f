// A page probe as its callers see it: (product ID or coupon link, tries, stop flag) -> the
// last try's page text and why it may not be the page asked for. The real ones request the
// marketplace; tests hand in their own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "text/text.h"
#include "web/transfer_error.h"

namespace korvane {

struct PageResult {
    Text page;                                  // the last try's text, marker or not
    TransferError error = TransferError::none;  // why the last try got no response
    int status = 0;                             // the last response's status; 0: none came
    // The host throttles: its last answer was a throttle answer, or it is being waited out
    // and no request was sent. Not a failure of the page: ask again once `resume_at` is past.
    bool throttled = false;
    std::string host;  // "host:port" of the throttling host
    std::chrono::steady_clock::time_point resume_at{};

    // A result that is only a page, for probes that know nothing of the way it came.
    static PageResult of(Text page) {
        PageResult result;
        result.page = std::move(page);
        result.status = 200;
        return result;
    }
    // No page: no response (and why), or a response with this status.
    static PageResult without_page(TransferError error, int status) {
        PageResult result;
        result.error = error;
        result.status = status;
        return result;
    }
};

using PageProbe =
    std::function<PageResult(const Text& key, int tries, const std::atomic<bool>* stop)>;

struct PageProbes {
    PageProbe fetch_item;    // the item-detail page of a product ID
    PageProbe fetch_coupon;  // a shop coupon page
};

// Why a page without `marker` came to lack it, for a message's second line: the host
// throttles, no response (and why), a status other than 200, an empty page, or a page
// without the marker.
Text describe_page_failure(const PageResult& result, const Text& marker);

}  // namespace korvane
