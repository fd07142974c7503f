// Push requests over CurlTransfer.
#include "alerts/push_post.h"

#include <curl/curl.h>

#include "text/code_page.h"

namespace korvane {
namespace {

Text transfer_failure(const TransferOutcome& outcome) {
    switch (outcome.code) {
        case CURLE_OPERATION_TIMEDOUT:
            return gbk("超时");
        case CURLE_COULDNT_RESOLVE_HOST:
            return gbk("无法解析主机名");
        case CURLE_COULDNT_CONNECT:
            return gbk("无法连接（连接被拒绝或主机不可达）");
        case CURLE_UNSUPPORTED_PROTOCOL:
            return gbk("推送地址的协议不受支持（只能是 http:// 或 https://）");
        case CURLE_URL_MALFORMAT:
            return gbk("推送地址无效");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
            return gbk("TLS 连接或证书验证失败");
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return gbk("连接中断");
        default:
            break;
    }
    return gbk_from_utf8(curl_easy_strerror(outcome.code));
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const char* line) {
        curl_slist* grown = curl_slist_append(list, line);
        if (grown == nullptr) return false;
        list = grown;
        return true;
    }
};

}  // namespace

DeliveryResult post_push_request(CurlTransfer& transfer, PushChannel channel,
                                 const PushRequest& request, long timeout_ms,
                                 const std::atomic<bool>* stop) {
    DeliveryResult result;
    HeaderList headers;
    CURL* easy = transfer.easy();
    const bool ready =
        transfer.prepare() && headers.add("Content-Type: application/json; charset=utf-8") &&
        // No "100 Continue" round trip before the body.
        headers.add("Expect:") &&
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size())) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK;
    if (!ready) {
        result.detail = gbk("无法准备请求");
        return result;
    }
    TransferLimits limits;
    limits.connect_ms = timeout_ms;
    const TransferOutcome outcome = transfer.run(limits, stop);
    // The handle keeps pointers to the header list until its next reset.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    if (outcome.stopped) {
        result.outcome = DeliveryOutcome::stopped;
        return result;
    }
    if (!outcome.complete()) {
        result.http_status = outcome.status;
        result.detail = transfer_failure(outcome);
        return result;
    }
    return judge_answer(channel, outcome.status, outcome.body);
}

DeliveryResult send_test_message(const PushTarget& target, const std::atomic<bool>* stop,
                                 AlertClock& clock, long timeout_ms) {
    if (!target.usable()) {
        DeliveryResult result;
        result.outcome = DeliveryOutcome::not_configured;
        return result;
    }
    CurlTransfer transfer;
    return post_push_request(transfer, target.channel, build_test_request(target, clock.epoch_ms()),
                             timeout_ms, stop);
}

}  // namespace korvane
