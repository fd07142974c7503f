// The item and coupon probes: plain GET requests through the request-object client, the body
// decoded from UTF-8 to system text, tried up to `tries` times until the page carries its
// success marker ("月销" for an item page, "优惠券" for a coupon page). Every try is a new
// request, paced only by the gate when there is one; the text of the last one is returned,
// marker or not.
#pragma once

#include <atomic>
#include <memory>

#include "probes/page_probe.h"
#include "text/text.h"

namespace korvane {

class ProbeGate;

// The coupon request's only header line of its own.
constexpr const char* kCouponUserAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 5.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/45.0.2454.101 Safari/537.36";

// `timeout_s` is the client's time-out (0: its default of 15 s; the whole request has 4 × that).
// With a gate, requests keep their host's pace and a throttled host ends the tries at once
// (PageResult::throttled).
PageResult fetch_item_page(const Text& product_id, int tries,
                           const std::atomic<bool>* stop = nullptr, int timeout_s = 0,
                           ProbeGate* gate = nullptr);
PageResult fetch_coupon_page(const Text& coupon_link, int tries,
                             const std::atomic<bool>* stop = nullptr, int timeout_s = 0,
                             ProbeGate* gate = nullptr);

// Both probes against the configured marketplace hosts, through `gate` when given.
PageProbes marketplace_probes(int timeout_s = 0, std::shared_ptr<ProbeGate> gate = nullptr);

}  // namespace korvane
