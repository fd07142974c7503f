#include "web/curl_transfer.h"

#include <string_view>

#include "web/curl_share.h"
#include "web/tls_trust.h"

namespace korvane {
namespace {

// Longest wait between two looks at the stop flag and the idle clock.
constexpr int kPollMs = 20;

// `front` in capitals.
bool starts_with_no_case(std::string_view text, std::string_view front) {
    if (text.size() < front.size()) return false;
    for (size_t i = 0; i < front.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
        if (c != front[i]) return false;
    }
    return true;
}

// The status code of a status line such as "HTTP/1.1 100 Continue"; 0 when unreadable.
int status_of(std::string_view line) {
    size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    int code = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

}  // namespace

TransferError TransferOutcome::error() const {
    if (complete() && head_complete && !header_overflow) return TransferError::none;
    if (stopped) return TransferError::stopped;
    if (timed_out) return TransferError::timed_out;
    switch (code) {
        case CURLE_FAILED_INIT:
        case CURLE_OUT_OF_MEMORY:
            return TransferError::cannot_start;
        case CURLE_URL_MALFORMAT:
            return TransferError::bad_url;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return TransferError::unsupported_scheme;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return TransferError::cannot_resolve;
        case CURLE_COULDNT_CONNECT:
            return TransferError::cannot_connect;
        case CURLE_OPERATION_TIMEDOUT:
            return TransferError::timed_out;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
            return TransferError::tls_failed;
        case CURLE_ABORTED_BY_CALLBACK:
            return TransferError::stopped;
        default:
            return TransferError::broken;
    }
}

CurlTransfer::CurlTransfer() {
    if (curl_shared_cache() == nullptr) return;
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
}

CurlTransfer::~CurlTransfer() {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    if (retired_ != nullptr) curl_easy_cleanup(retired_);
}

// libcurl before 8.1 keeps, per easy handle, a pointer to the last response header it
// stored; the next transfer frees the stored headers but not that pointer, and a response
// whose first header line is folded (starts with a blank) is then appended through it: a
// write into freed memory, which any server can cause. curl_easy_reset does not clear it;
// a new handle does.
void CurlTransfer::renew_easy() {
    CURL* fresh = curl_easy_init();
    if (fresh == nullptr) {
        easy_used_ = true;
        return;
    }
    if (retired_ != nullptr) curl_easy_cleanup(retired_);
    retired_ = easy_;
    easy_ = fresh;
}

bool CurlTransfer::prepare(TransferSchemes schemes) {
    if (!valid() || easy_used_) return false;
    if (retired_ != nullptr) {
        curl_easy_cleanup(retired_);
        retired_ = nullptr;
    }
    curl_easy_reset(easy_);
    schemes_ = schemes;
    const char* allowed = schemes == TransferSchemes::mail ? "smtp,smtps" : "http,https";
    bool ok =
        curl_easy_setopt(easy_, CURLOPT_SHARE, curl_shared_cache()) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, allowed) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, allowed) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        // Proxies come only from the caller, never from the environment.
        curl_easy_setopt(easy_, CURLOPT_PROXY, "") == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
    const std::string ca_file = extra_ca_file();
    if (ok && !ca_file.empty())
        ok = curl_easy_setopt(easy_, CURLOPT_CAINFO, ca_file.c_str()) == CURLE_OK;
    // A mail's connection is its own and ends with it: submission servers drop idle sessions
    // within minutes, alerts come further apart, and the sockets of a dropped mail must be
    // shut down (see cut_mail_connection).
    if (ok && schemes == TransferSchemes::mail) {
        ok = curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
             mail_sockets_.attach(easy_);
    }
    return ok;
}

TransferOutcome CurlTransfer::run(const TransferLimits& limits, const std::atomic<bool>* stop) {
    TransferOutcome outcome;
    if (!valid()) {
        outcome.code = CURLE_FAILED_INIT;
        return outcome;
    }
    if (stop != nullptr && stop->load()) {
        outcome.stopped = true;
        outcome.code = CURLE_ABORTED_BY_CALLBACK;
        return outcome;
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::on_progress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CurlTransfer::on_connected);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     limits.connect_ms > 0 ? limits.connect_ms : 0L);

    outcome_ = &outcome;
    stop_ = stop;
    header_bytes_ = 0;
    block_is_interim_ = false;
    at_block_start_ = true;
    connected_ = false;
    uploaded_ = 0;
    upload_done_ = false;
    last_activity_ = Clock::now();
    started_ = last_activity_;
    deadline_ms_ = limits.deadline_ms;

    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
        outcome.code = CURLE_FAILED_INIT;
        outcome_ = nullptr;
        return outcome;
    }
    bool finished = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            outcome.code = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
                outcome.code = message->data.result;
                finished = true;
            }
        }
        if (finished) break;
        if (running == 0) {
            outcome.code = CURLE_RECV_ERROR;
            break;
        }
        if (stop != nullptr && stop->load()) {
            outcome.stopped = true;
            outcome.code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (limit_passed(limits)) {
            outcome.timed_out = true;
            outcome.code = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
    }
    if (outcome.code == CURLE_ABORTED_BY_CALLBACK && stop != nullptr && stop->load()) {
        outcome.stopped = true;
    }
    if (!finished && (outcome.stopped || outcome.timed_out)) cut_mail_connection();
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    outcome.status = status;
    long request_bytes = 0;
    curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &request_bytes);
    outcome.request_bytes = request_bytes;
    // Removing a transfer that has not ended closes its connection, so none is reused
    // half-read.
    curl_multi_remove_handle(multi_, easy_);
    renew_easy();
    outcome_ = nullptr;
    stop_ = nullptr;
    return outcome;
}

bool CurlTransfer::deadline_passed() const {
    return deadline_ms_ > 0 && Clock::now() - started_ > std::chrono::milliseconds(deadline_ms_);
}

bool CurlTransfer::limit_passed(const TransferLimits& limits) const {
    if (deadline_passed()) return true;
    if (!connected_) return false;  // the connect time-out covers that phase
    long limit = upload_done_ ? limits.receive_ms : limits.send_ms;
    if (limit <= 0) return false;
    return Clock::now() - last_activity_ > std::chrono::milliseconds(limit);
}

size_t CurlTransfer::on_header(char* data, size_t size, size_t count, void* self_pointer) {
    auto* self = static_cast<CurlTransfer*>(self_pointer);
    TransferOutcome& outcome = *self->outcome_;
    const size_t n = size * count;
    self->last_activity_ = Clock::now();
    self->upload_done_ = true;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);

    // Only the first line of a block is a status line ("HTTP/" inside a block is just an odd
    // header line). After the final head, a block is either the trailers of a chunked body
    // or the next response of a followed redirect, which libcurl takes in any letter case.
    const bool block_start = self->at_block_start_;
    self->at_block_start_ = line.empty();
    if (block_start && (!outcome.head_complete || starts_with_no_case(line, "HTTP/"))) {
        // A new response: with redirects followed only the last one counts.
        outcome.head_lines.clear();
        outcome.body.clear();
        outcome.head_complete = false;
        self->header_bytes_ = 0;
        int status = status_of(line);
        self->block_is_interim_ = status >= 100 && status < 200;
    } else if (outcome.head_complete) {
        return n;  // trailers of a chunked body
    }
    self->header_bytes_ += n;
    if (n > kMaxHeaderLine || self->header_bytes_ > kMaxHeaderBlock) {
        outcome.header_overflow = true;
        return 0;
    }
    if (line.empty()) {
        if (!self->block_is_interim_) outcome.head_complete = true;
        return n;
    }
    outcome.head_lines.emplace_back(line);
    return n;
}

size_t CurlTransfer::on_body(char* data, size_t size, size_t count, void* self_pointer) {
    auto* self = static_cast<CurlTransfer*>(self_pointer);
    TransferOutcome& outcome = *self->outcome_;
    const size_t n = size * count;
    self->last_activity_ = Clock::now();
    const size_t room = kMaxResponseBody - outcome.body.size();
    if (n > room) {
        outcome.body.append(data, room);
        outcome.body_cut = true;
        return 0;
    }
    outcome.body.append(data, n);
    return n;
}

int CurlTransfer::on_progress(void* self_pointer, curl_off_t, curl_off_t, curl_off_t ultotal,
                              curl_off_t ulnow) {
    auto* self = static_cast<CurlTransfer*>(self_pointer);
    if (ulnow != self->uploaded_) {
        self->uploaded_ = ulnow;
        self->last_activity_ = Clock::now();
    }
    if (ultotal <= 0 || ulnow >= ultotal) self->upload_done_ = true;
    if (self->stop_ != nullptr && self->stop_->load()) {
        self->cut_mail_connection();
        return 1;
    }
    // libcurl waits for the reply to a message inside one call, calling only this meanwhile.
    if (self->schemes_ == TransferSchemes::mail && self->deadline_passed()) {
        self->outcome_->timed_out = true;
        self->cut_mail_connection();
        return 1;
    }
    return 0;
}

// libcurl ends an SMTP transfer it is told to drop as if the message were complete: it sends
// the end of the data, then QUIT, and waits for each reply up to the server response time-out
// inside curl_multi_perform or the removal, where neither the stop flag nor the deadline is
// looked at. With the connection shut down those writes fail at once.
void CurlTransfer::cut_mail_connection() {
    if (schemes_ == TransferSchemes::mail) mail_sockets_.shut_down_all();
}

int CurlTransfer::on_connected(void* self_pointer, char*, char*, int, int) {
    auto* self = static_cast<CurlTransfer*>(self_pointer);
    self->connected_ = true;
    self->last_activity_ = Clock::now();
    return CURL_PREREQFUNC_OK;
}

}  // namespace korvane
