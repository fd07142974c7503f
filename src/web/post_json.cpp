// JSON POSTs over a pooled CurlTransfer.
#include "web/post_json.h"

#include "web/curl_header_list.h"
#include "web/curl_transfer_pool.h"

namespace korvane {

PostAnswer post_json(const std::string& url, std::string_view body, const TransferLimits& limits,
                     const std::atomic<bool>* stop) {
    PostAnswer answer;
    PooledTransfer transfer = acquire_transfer();
    CurlHeaderList headers;
    const bool ready = transfer != nullptr && transfer->prepare() &&
                       headers.add("Content-Type: application/json; charset=utf-8") &&
                       // curl would wait for "100 Continue" before sending a larger body.
                       headers.add("Expect:");
    CURL* easy = ready ? transfer->easy() : nullptr;
    if (!ready || curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_POST, 1L) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) !=
            CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK) {
        answer.error = TransferError::cannot_start;
        return answer;
    }
    TransferOutcome outcome = transfer->run(limits, stop);
    // The handle keeps pointers to the header list until its next reset.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    answer.error = outcome.error();
    answer.status = outcome.status;
    answer.body = std::move(outcome.body);
    return answer;
}

}  // namespace korvane
