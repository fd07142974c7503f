// A libcurl easy handle driven through its own multi handle, so that a transfer can be
// stopped from another thread within a few tens of milliseconds and a silent peer is cut
// off by an idle limit of millisecond precision. Both HTTP clients and the mail sender run
// their requests here.
// Each request runs on an easy handle that has never run one before (see run()).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "text/text.h"
#include "web/transfer_error.h"
#include "web/transfer_sockets.h"

namespace korvane {

// A response body is cut at this size and the transfer stopped; pages of the marketplace are
// far smaller, so reaching it means something is wrong and memory must not follow.
constexpr size_t kMaxResponseBody = size_t{16} << 20;
// A response whose header block is larger than this fails as if no response had come.
constexpr size_t kMaxHeaderLine = size_t{64} << 10;
constexpr size_t kMaxHeaderBlock = size_t{1} << 20;

// Milliseconds; 0 means no limit. Sending and receiving are limits on silence: the clock
// restarts whenever bytes move. The deadline bounds the whole request, so a server that
// trickles a byte now and then cannot hold it forever.
struct TransferLimits {
    long connect_ms = 0;  // resolving, connecting and the TLS handshake together
    long send_ms = 0;
    long receive_ms = 0;
    long deadline_ms = 0;
};

struct TransferOutcome {
    CURLcode code = CURLE_OK;
    bool stopped = false;    // the stop flag was raised
    bool timed_out = false;  // an idle limit or the deadline ran out
    bool body_cut = false;   // the body reached kMaxResponseBody
    bool header_overflow = false;
    bool head_complete = false;  // the final response's header block arrived whole
    long status = 0;
    long request_bytes = 0;  // bytes of request heads sent; 0 when none went out
    // Lines of the last response's header block, status line first, without line breaks.
    std::vector<std::string> head_lines;
    Bytes body;

    // The response arrived whole (a body cut at the bound counts as whole).
    bool complete() const { return code == CURLE_OK || (body_cut && code == CURLE_WRITE_ERROR); }
    // Why the response did not arrive whole; none once it did.
    TransferError error() const;
};

// The schemes a prepared request may use: the web's, or mail submission's.
enum class TransferSchemes { web, mail };

class CurlTransfer {
  public:
    CurlTransfer();
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    bool valid() const { return easy_ != nullptr && multi_ != nullptr; }

    // Resets every option and sets the ones all requests share: the process-wide connection
    // cache, HTTP/1.1, http and https only (smtp and smtps only for mail, each mail on a
    // connection of its own), TLS verification (peer and host name, against the authorities
    // of tls_trust.h), no proxy, no signals. The caller then sets URL, method, headers and the
    // like on easy().
    bool prepare(TransferSchemes schemes = TransferSchemes::web);
    CURL* easy() const { return easy_; }

    // Runs the prepared request to its end. `stop` may be null. Afterwards easy() is a new
    // handle; the one that ran stays valid until the next prepare(), so a caller may still
    // clear its options.
    TransferOutcome run(const TransferLimits& limits, const std::atomic<bool>* stop);

  private:
    using Clock = std::chrono::steady_clock;

    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_body(char* data, size_t size, size_t count, void* self);
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);
    static int on_connected(void* self, char*, char*, int, int);

    bool deadline_passed() const;
    bool limit_passed(const TransferLimits& limits) const;
    void cut_mail_connection();
    void renew_easy();

    CURL* easy_ = nullptr;
    CURL* retired_ = nullptr;  // the handle of the last request, freed by the next prepare()
    bool easy_used_ = false;   // no new handle could be made after the last request
    CURLM* multi_ = nullptr;
    TransferSchemes schemes_ = TransferSchemes::web;
    TransferSockets mail_sockets_;

    // State of the run in progress.
    TransferOutcome* outcome_ = nullptr;
    const std::atomic<bool>* stop_ = nullptr;
    size_t header_bytes_ = 0;
    bool block_is_interim_ = false;
    bool at_block_start_ = true;  // the next header line opens a block
    bool connected_ = false;
    curl_off_t uploaded_ = 0;
    bool upload_done_ = false;
    Clock::time_point last_activity_;
    Clock::time_point started_;
    long deadline_ms_ = 0;
};

}  // namespace korvane
