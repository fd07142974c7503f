/*
 * Carries out one HTTP request at a time through a libcurl transfer. Open checks and stores the
 * verb and URL, set_request_header queues headers, and send configures the transfer's handle, runs
 * it and keeps the status, header lines and body. Time-outs, proxy, credentials and the redirect
 * choice persist from request to request, while each open drops the previous headers and response.
 * Every send needs its own open first, and a failed send leaves the response empty with error_
 * set.
 */
#include "web/curl_request_object.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace korvane {
namespace {

bool is_token_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A NUL is ruled out before is_token_char, because strchr would otherwise match it against the
// literal's terminator. An empty text is not a token.
bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return c != '\0' && is_token_char(c); });
}

// Folds only ASCII letters, which is enough for header names such as Accept.
bool equal_no_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// True only for an absolute http or https URL with a non-empty host, as libcurl's URL parser reads
// it. An embedded NUL is refused up front, since c_str would cut the URL there.
bool is_http_url(const Text& url) {
    if (url.empty() || url.find('\0') != Text::npos) return false;
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return false;
    bool ok = false;
    char* scheme = nullptr;
    char* host = nullptr;
    // The scheme and host are read only when the whole URL parsed. Both are handed to curl_free on
    // every path.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string_view s = scheme;
        ok = (s == "http" || s == "https") && host[0] != '\0';
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return ok;
}

// Adds two time-outs but caps the sum at the largest 32-bit signed value: 0x7FFFFFF0 + 0x20 gives
// 0x7FFFFFFF instead of overflowing.
long saturating_sum(long a, long b) {
    constexpr long kMax = 0x7FFFFFFF;
    return a > kMax - b ? kMax : a + b;
}

}  // namespace

// Null when the new object reports itself not valid, so callers get either a usable object or
// none.
std::unique_ptr<RequestObject> make_request_object() {
    auto object = std::make_unique<CurlRequestObject>();
    if (!object->valid()) return nullptr;
    return object;
}

// Values of -1 and above are taken. Any value below -1 rejects the whole call and keeps the
// earlier four. Send later counts a negative value as 0.
bool CurlRequestObject::set_timeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms) {
    if (std::min({resolve_ms, connect_ms, send_ms, receive_ms}) < -1) return false;
    resolve_ms_ = resolve_ms;
    connect_ms_ = connect_ms;
    send_ms_ = send_ms;
    receive_ms_ = receive_ms;
    return true;
}

// Default and direct both mean no proxy. A named proxy must be non-empty and hold no space, CR, LF
// or NUL. The four-byte view keeps the NUL in the set, which a plain literal would drop.
bool CurlRequestObject::set_proxy(int setting, const Text& proxy) {
    if (setting == kProxySettingDefault || setting == kProxySettingDirect) {
        proxy_.clear();
        return true;
    }
    if (setting != kProxySettingNamed || proxy.empty()) return false;
    if (proxy.find_first_of(std::string_view(" \r\n\0", 4)) != Text::npos) return false;
    proxy_ = proxy;
    return true;
}

// The flags pick which pair is replaced. A NUL is refused because the strings reach libcurl
// through c_str.
bool CurlRequestObject::set_proxy_credentials(const Text& user, const Text& password, int flags) {
    if (flags != kCredentialsForServer && flags != kCredentialsForProxy) return false;
    if (user.find('\0') != Text::npos || password.find('\0') != Text::npos) return false;
    (flags == kCredentialsForProxy ? proxy_credentials_ : server_credentials_) =
        Credentials{user, password};
    return true;
}

// Only synchronous use is accepted. A successful open clears the queued headers and the previous
// response.
bool CurlRequestObject::open(const Text& verb, const Text& url, bool async) {
    if (async || !is_token(verb) || !is_http_url(url)) return false;
    verb_ = verb;
    url_ = url;
    request_headers_.clear();
    clear_response();
    opened_ = true;
    return true;
}

// Unknown indexes return false. The redirect choice outlives open and stays until it is set again.
bool CurlRequestObject::set_option(int index, int64_t value) {
    switch (index) {
        case kOptionSslErrorIgnoreFlags:
            // Certificate errors are never ignored; the flags are taken and dropped.
            return true;
        case kOptionEnableRedirects:
            follow_redirects_ = value != 0;
            return true;
        default:
            return false;
    }
}

// Headers are taken only after open, which clears them. A repeated name is kept twice, in order.
// CR, LF or NUL in the value would split or cut the header line.
bool CurlRequestObject::set_request_header(const Text& name, const Text& value) {
    if (!opened_ || !is_token(name)) return false;
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != Text::npos) return false;
    request_headers_.emplace_back(name, value);
    return true;
}

void CurlRequestObject::clear_response() {
    body_.clear();
    headers_.clear();
    status_ = 0;
    error_ = TransferError::none;
}

// Sets the request's options on the transfer's handle and fills list with the header lines. list
// must outlive the transfer, because the handle keeps only its pointer. After the first failing
// step ok stays false and later setopt calls are skipped.
bool CurlRequestObject::configure(const std::string& body, CurlHeaderList& list) {
    CURL* easy = transfer_->easy();
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url_.c_str()) == CURLE_OK;
    // A GET with a body falls through to the last branch, so it goes out as a custom GET carrying
    // the body. HEAD asks for no response body.
    if (verb_ == "GET" && body.empty()) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else if (verb_ == "HEAD") {
        ok = ok && curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else {
        // CURLOPT_POST (not a custom verb) lets a 301/302/303 turn the request into a GET.
        if (verb_ == "POST") {
            ok = ok && curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK;
        } else {
            ok = ok && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb_.c_str()) == CURLE_OK;
        }
        // POSTFIELDS keeps a pointer into body, so body must live until the transfer ends. The
        // explicit size lets the body hold NUL bytes, and a POST with an empty body sends size 0.
        if (verb_ == "POST" || !body.empty()) {
            ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(body.size())) == CURLE_OK;
        }
    }

    // Every header goes through the list so the wire shows them in the order they were set;
    // curl's own Accept and form Content-Type are removed unless the caller set them.
    bool has_accept = false;
    bool has_content_type = false;
    // The list addition comes first in the expression, so every line is still tried after a
    // failure. ok only records that something failed.
    auto add = [&list, &ok](const std::string& line) { ok = list.add(line) && ok; };
    for (const auto& [name, value] : request_headers_) {
        has_accept = has_accept || equal_no_case(name, "Accept");
        has_content_type = has_content_type || equal_no_case(name, "Content-Type");
        // "Name:" would remove the header; "Name;" sends it with an empty value.
        add(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!has_accept) add("Accept:");
    if (!body.empty() || verb_ == "POST") {
        if (!has_content_type) add("Content-Type:");
        // libcurl's Expect header is removed whenever a body or a POST goes out.
        add("Expect:");
    }
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get()) == CURLE_OK;

    // The proxy is always plain HTTP. Proxy credentials apply only when a proxy is set, and both
    // kinds of credentials are sent as Basic auth.
    if (!proxy_.empty()) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, proxy_.c_str()) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_PROXYTYPE, long{CURLPROXY_HTTP}) == CURLE_OK;
        if (proxy_credentials_) {
            ok = ok &&
                 curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy_credentials_->user.c_str()) ==
                     CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD,
                                  proxy_credentials_->password.c_str()) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_BASIC) == CURLE_OK;
        }
    }
    if (server_credentials_) {
        ok = ok &&
             curl_easy_setopt(easy, CURLOPT_USERNAME, server_credentials_->user.c_str()) ==
                 CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_PASSWORD, server_credentials_->password.c_str()) ==
                 CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC) == CURLE_OK;
    }
    // The redirect cap is set even when following redirects is off.
    ok = ok &&
         curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow_redirects_ ? 1L : 0L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    return ok;
}

// Send consumes the open: opened_ drops at once, so a second send without a new open returns
// false. error_ starts as broken so that every early return reports a failure.
bool CurlRequestObject::send(const std::string& body) {
    if (!opened_ || !valid()) return false;
    opened_ = false;
    clear_response();
    error_ = TransferError::broken;
    if (!transfer_->prepare()) return false;
    // The handle that runs the request; the transfer hands out a new one after it.
    CURL* const easy = transfer_->easy();
    // The list is destroyed at the end of send, after the HTTPHEADER reset below has detached it
    // from the handle.
    CurlHeaderList list;
    bool configured = configure(body, list);
    TransferOutcome outcome;
    if (configured) {
        TransferLimits limits;
        // Resolving and connecting share one limit, their sum, and only when a connect time-out
        // above 0 is set. For example, all four at 30000 give connect 60000, send 30000, receive
        // 30000 and a deadline of 120000.
        limits.connect_ms =
            connect_ms_ > 0 ? saturating_sum(connect_ms_, std::max(resolve_ms_, 0)) : 0;
        limits.send_ms = std::max(send_ms_, 0);
        limits.receive_ms = std::max(receive_ms_, 0);
        // The four phases in a row: 4 × the time-out when all four are the same.
        limits.deadline_ms =
            saturating_sum(limits.connect_ms, saturating_sum(limits.send_ms, limits.receive_ms));
        outcome = transfer_->run(limits, stop_);
        error_ = outcome.error();
    }
    // Runs on every path, including a failed configure, so the handle never points at the freed
    // list.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    // A response counts only when the transfer completed with a complete head that has at least
    // its status line. Otherwise error_ keeps the transfer's error, or broken if there was none.
    if (!configured || !outcome.complete() || !outcome.head_complete ||
        outcome.head_lines.empty()) {
        if (error_ == TransferError::none) error_ = TransferError::broken;
        return false;
    }
    body_ = std::move(outcome.body);
    // Index 0, the status line, is left out. The other header lines are joined by CRLF, with no
    // trailing break.
    for (size_t i = 1; i < outcome.head_lines.size(); ++i) {
        if (i > 1) headers_ += "\r\n";
        headers_ += outcome.head_lines[i];
    }
    status_ = static_cast<int>(outcome.status);
    return true;
}

}  // namespace korvane
