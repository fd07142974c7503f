#include "probes/probes.h"

#include "probes/endpoints.h"
#include "text/code_page.h"
#include "web/fetch_via_request_object.h"
#include "web/text_decoding.h"

namespace korvane {
namespace {

// Up to `tries` requests until the page carries `marker`; the last page either way.
PageResult probe(const Text& url, const Text* header_line, const Text& marker, int tries,
                 const std::atomic<bool>* stop, int timeout_s) {
    PageResult result;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (stop != nullptr && stop->load()) {
            result.error = TransferError::stopped;
            break;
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
        result.status = 0;
        result.error = TransferError::broken;  // unless the client says otherwise
        call.status = &result.status;
        call.error = &result.error;
        result.page = utf8_to_local_text(fetch_via_request_object(call));
        if (text_find(result.page, marker) != -1) break;
    }
    return result;
}

}  // namespace

PageResult fetch_item_page(const Text& product_id, int tries, const std::atomic<bool>* stop,
                           int timeout_s) {
    return probe(item_detail_url(product_id), nullptr, gbk("月销"), tries, stop, timeout_s);
}

PageResult fetch_coupon_page(const Text& coupon_link, int tries, const std::atomic<bool>* stop,
                             int timeout_s) {
    static const Text user_agent = kCouponUserAgent;
    return probe(coupon_link, &user_agent, gbk("优惠券"), tries, stop, timeout_s);
}

PageProbes marketplace_probes(int timeout_s) {
    return {[timeout_s](const Text& id, int tries, const std::atomic<bool>* stop) {
                return fetch_item_page(id, tries, stop, timeout_s);
            },
            [timeout_s](const Text& link, int tries, const std::atomic<bool>* stop) {
                return fetch_coupon_page(link, tries, stop, timeout_s);
            }};
}

}  // namespace korvane
