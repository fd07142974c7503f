/*
 * Runs one synchronous request through a RequestObject described by a RequestObjectCall.
 * fetch_via_request_object uses the lent object or makes its own, then applies the stop flag,
 * time-outs, proxy, verb and redirect policy. It completes the caller's header text with defaults
 * and hands it over line by line, after a Cookie header built from the cookie text. After the send
 * it reads the body, headers and status, merges the cookies the response sets into the cookie
 * text, and writes each requested out-value back.
 */
#include "web/fetch_via_request_object.h"

#include <climits>

#include "web/cookies.h"

namespace korvane {
namespace {

// Codes other than 1 and 2, negatives included, give GET.
const char* verb_of(int method) {
    switch (method) {
        case 1:
            return "POST";
        case 2:
            return "HEAD";
        default:
            return "GET";
    }
}

// Each default goes in only when its name with the colon is absent (letter case counts),
// tested on the text as extended so far.
void add_default_headers(Text& headers, const Text& url) {
    // An empty text takes the first default without a leading line break, so it never begins with
    // an empty line. text_find counts from 1, so a result below 1 means the name is absent.
    if (headers.empty()) {
        headers = "Accept: */*";
    } else if (text_find(headers, "Accept:") < 1) {
        headers += "\r\nAccept: */*";
    }
    // The Referer defaults to the requested URL itself.
    if (text_find(headers, "Referer:") < 1) headers += "\r\nReferer: " + url;
    if (text_find(headers, "Accept-Language:") < 1) headers += "\r\nAccept-Language: zh-cn";
    if (text_find(headers, "User-Agent:") < 1) {
        headers += "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
    }
    if (text_find(headers, "Content-Type:") < 1) {
        headers += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
}

// A line without a colon yields an empty name, which the object refuses.
void set_header_line(RequestObject& object, const Text& line) {
    // For "Host: a" the colon is at 5, so the name is the first 4 characters and the value is the
    // 2 after the colon, trimmed to "a". A colon at position 1 means an empty name.
    int colon = text_find(line, ":");
    if (colon < 1) {
        object.set_request_header({}, {});
        return;
    }
    object.set_request_header(text_trim(text_left(line, colon - 1)),
                              text_trim(text_mid(line, colon + 1, text_length(line) - colon)));
}

int timeout_ms(int timeout_s) {
    // Large values clamp instead of overflowing: 3000000 s exceeds INT_MAX / 1000 and gives
    // INT_MAX.
    if (timeout_s < 1) return 15000;
    return timeout_s > INT_MAX / 1000 ? INT_MAX : timeout_s * 1000;
}

}  // namespace

Bytes fetch_via_request_object(const RequestObjectCall& call) {
    std::unique_ptr<RequestObject> own;
    RequestObject* object = call.request_object;
    if (object == nullptr) {
        own = make_request_object();
        object = own.get();
        if (object == nullptr) return {};
    }
    if (call.stop != nullptr) object->set_stop_flag(call.stop);

    // The same value goes to all four phases.
    if (call.timeout_s != -1) {
        int t = timeout_ms(call.timeout_s);
        object->set_timeouts(t, t, t, t);
    }
    if (!call.proxy.empty()) {
        object->set_proxy(kProxySettingNamed, call.proxy);
        if (!call.proxy_user.empty()) {
            object->set_proxy_credentials(call.proxy_user, call.proxy_password,
                                          call.proxy_credential_flags);
        }
    }
    object->open(verb_of(call.method), call.url, false);
    if (call.no_redirect) object->set_option(kOptionEnableRedirects, 0);
    // Certificates are always verified, so the option that would ignore their errors is
    // not written.

    Text local_headers;
    // Without the caller's text, the completed headers go into a local one that is dropped
    // afterwards.
    Text& headers = call.headers != nullptr ? *call.headers : local_headers;
    add_default_headers(headers, call.url);
    Text local_cookies;
    Text& cookies = call.cookies != nullptr ? *call.cookies : local_cookies;
    if (!cookies.empty()) object->set_request_header("Cookie", cookies);
    // A text with no line break is one header line.
    if (text_find(headers, "\r\n") < 1) {
        set_header_line(*object, headers);
    } else {
        for (const Text& line : text_split(headers, "\r\n")) {
            if (!line.empty()) set_header_line(*object, line);
        }
    }

    if (!call.post_bytes.empty()) {
        object->send_bytes(call.post_bytes);
    } else {
        object->send_text(call.post_text);
    }
    Bytes body = object->response_body();
    Text response_headers =
        text_replace(object->all_response_headers(), "Set-Cookie", "Set-Cookie");
    int status = object->status();
    Text new_cookies;
    collect_response_cookies(response_headers, new_cookies);
    // Writes into the caller's cookie text when given, else into a local copy.
    merge_cookies(cookies, new_cookies);

    if (call.response_headers != nullptr) *call.response_headers = response_headers;
    if (call.status != nullptr) *call.status = status;
    if (call.error != nullptr) *call.error = object->last_error();
    if (call.new_cookies != nullptr) *call.new_cookies = new_cookies;
    // A lent object must not keep watching a flag that may die with this call's caller.
    if (call.stop != nullptr && call.request_object != nullptr) object->set_stop_flag(nullptr);
    return body;
}

}  // namespace korvane
