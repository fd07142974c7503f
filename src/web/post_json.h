// A JSON POST and its answer: what a webhook is sent. Blocks until the exchange ends, so call
// it on a worker thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "text/text.h"
#include "web/curl_transfer.h"
#include "web/transfer_error.h"

namespace korvane {

struct PostAnswer {
    TransferError error = TransferError::none;  // none once a whole answer came
    long status = 0;  // the HTTP status, also of an answer cut off after its status line
    Bytes body;
};

// POSTs `body` (UTF-8 JSON) to `url`: TLS verified, no redirects followed, no "100 Continue"
// round trip. `stop` (may be null) ends a request in progress within a few tens of
// milliseconds.
PostAnswer post_json(const std::string& url, std::string_view body, const TransferLimits& limits,
                     const std::atomic<bool>* stop);

}  // namespace korvane
