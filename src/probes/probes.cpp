/*
 * Builds the marketplace page probes. fetch_item_page and fetch_coupon_page each aim the shared
 * probe loop at a URL and a marker word. marketplace_probes wraps both as PageProbes that capture
 * a timeout and share one ProbeGate. The loop requests up to `tries` times, decodes each UTF-8
 * page to system text, and ends at the first page holding the marker, at a stop, or at a throttle.
 * With a gate, each try first waits for its host's turn and then reports its answer on that turn.
 */
#include "probes/probes.h"

#include "probes/derived_values.h"
#include "probes/endpoints.h"
#include "probes/probe_gate.h"
#include "text/code_page.h"
#include "web/fetch_via_request_object.h"
#include "web/text_decoding.h"

namespace korvane {
namespace {

// Up to `tries` requests until the page carries `marker`; the last page either way. With a
// gate each request waits for its host's turn, and a throttle answer ends the tries at once.
PageResult probe(const Text& url, const Text* header_line, const Text& marker, int tries,
                 const std::atomic<bool>* stop, int timeout_s, ProbeGate* gate, bool coupon_page) {
    PageResult result;
    // With no gate the host is empty, and an empty host, including that of a URL pacing_host_of
    // cannot read, sends every try without pacing.
    const std::string host = gate != nullptr ? pacing_host_of(url) : std::string{};
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (stop != nullptr && stop->load()) {
            result.error = TransferError::stopped;
            break;
        }
        std::optional<Turn> turn;
        if (!host.empty()) {
            PacingTime until{};
            turn = gate->wait_for_turn(host, stop, &until);
            if (!turn) {
                // wait_for_turn also returns nothing on a stop; the stop is tested first so it is
                // not taken for a throttle.
                if (stop != nullptr && stop->load()) {
                    result.error = TransferError::stopped;
                    break;
                }
                // The result is cleared so a throttled result carries no page, status or error
                // from an earlier try.
                result = {};
                result.throttled = true;
                result.host = host;
                result.resume_at = until;
                break;
            }
        }
        RequestObjectCall call;
        call.url = url;
        call.stop = stop;
        call.timeout_s = timeout_s;
        Text headers;  // each request gets its own copy, which the client completes
        if (header_line != nullptr) {
            headers = *header_line;
            call.headers = &headers;
        }
        // The status is reset on each try so the previous try's status is never read as this
        // one's.
        result.status = 0;
        result.error = TransferError::broken;  // unless the client says otherwise
        call.status = &result.status;
        call.error = &result.error;
        Text response_headers;
        call.response_headers = &response_headers;
        result.page = utf8_to_local_text(fetch_via_request_object(call));
        const bool found = text_find(result.page, marker) != -1;
        if (turn) {
            // A try cut short by a stop is not reported to the gate, and the loop ends.
            if (result.error == TransferError::stopped) break;
            // A coupon page saying the coupon is gone counts as recognised, so its words are never
            // taken for a throttle phrase.
            const bool recognised = found || (coupon_page && coupon_gone(result.page));
            if (gate->report(*turn, result.status, result.page, recognised, response_headers)) {
                result.throttled = true;
                result.host = host;
                // This is read from the pacer only after the report has passed it the throttle and
                // its Retry-After.
                result.resume_at = gate->pacer().ready_at(host);
                break;
            }
        }
        // Without the marker the next try runs; the last page is returned either way.
        if (found) break;
    }
    return result;
}

}  // namespace

PageResult fetch_item_page(const Text& product_id, int tries, const std::atomic<bool>* stop,
                           int timeout_s, ProbeGate* gate) {
    // Item pages are recognised by the word 月销 and sent without an extra header line.
    return probe(item_detail_url(product_id), nullptr, gbk("月销"), tries, stop, timeout_s, gate,
                 false);
}

PageResult fetch_coupon_page(const Text& coupon_link, int tries, const std::atomic<bool>* stop,
                             int timeout_s, ProbeGate* gate) {
    // One static user agent serves every call; probe copies it into each request's own headers.
    static const Text user_agent = kCouponUserAgent;
    return probe(coupon_link, &user_agent, gbk("优惠券"), tries, stop, timeout_s, gate, true);
}

PageProbes marketplace_probes(int timeout_s, std::shared_ptr<ProbeGate> gate) {
    // Each lambda holds a share of the gate, so the gate lives as long as either probe does; a
    // null gate sends every try unpaced.
    return {[timeout_s, gate](const Text& id, int tries, const std::atomic<bool>* stop) {
                return fetch_item_page(id, tries, stop, timeout_s, gate.get());
            },
            [timeout_s, gate](const Text& link, int tries, const std::atomic<bool>* stop) {
                return fetch_coupon_page(link, tries, stop, timeout_s, gate.get());
            }};
}

}  // namespace korvane
