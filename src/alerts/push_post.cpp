// Push requests over the web folder's JSON POST.
#include "alerts/push_post.h"

#include "text/code_page.h"
#include "web/post_json.h"

namespace korvane {

DeliveryResult post_push_request(PushChannel channel, const PushRequest& request, long timeout_ms,
                                 const std::atomic<bool>* stop) {
    TransferLimits limits;
    limits.connect_ms = timeout_ms;
    limits.deadline_ms = timeout_ms;
    const PostAnswer answer = post_json(request.url, request.body, limits, stop);
    if (answer.error == TransferError::stopped) {
        DeliveryResult result;
        result.outcome = DeliveryOutcome::stopped;
        return result;
    }
    if (answer.error != TransferError::none) {
        DeliveryResult result;
        result.http_status = answer.status;
        result.detail = describe_transfer_error(answer.error, gbk("推送地址"));
        return result;
    }
    return judge_answer(channel, answer.status, answer.body);
}

DeliveryResult send_test_message(const PushTarget& target, const std::atomic<bool>* stop,
                                 AlertClock& clock, long timeout_ms) {
    if (!target.usable()) {
        DeliveryResult result;
        result.outcome = DeliveryOutcome::not_configured;
        return result;
    }
    return post_push_request(target.channel, build_test_request(target, clock.epoch_ms()),
                             timeout_ms, stop);
}

}  // namespace korvane
