// Push requests over the web folder's JSON POST, and mail over SMTP.
#include "alerts/push_post.h"

#include <algorithm>

#include "alerts/mail_post.h"
#include "text/code_page.h"
#include "web/post_json.h"

namespace korvane {

// The connect limit and the deadline are both timeout_ms, so connecting uses up part of the single
// budget instead of adding to it.
DeliveryResult post_push_request(PushChannel channel, const PushRequest& request, long timeout_ms,
                                 const std::atomic<bool>* stop) {
    TransferLimits limits;
    limits.connect_ms = timeout_ms;
    limits.deadline_ms = timeout_ms;
    const PostAnswer answer = post_json(request.url, request.body, limits, stop);
    // A stop returns outcome stopped with no status or detail, which keeps a cancelled push apart
    // from a failed one.
    if (answer.error == TransferError::stopped) {
        DeliveryResult result;
        result.outcome = DeliveryOutcome::stopped;
        return result;
    }
    if (answer.error != TransferError::none) {
        DeliveryResult result;
        // On a transport failure, any status the transfer did get is kept, and the detail names
        // 推送地址 as passed through gbk.
        result.http_status = answer.status;
        result.detail = describe_transfer_error(answer.error, gbk("推送地址"));
        return result;
    }
    // Only a completed exchange reaches judge_answer, which reads the status and body the
    // channel's way.
    return judge_answer(channel, answer.status, answer.body);
}

DeliveryResult deliver_push_request(const PushTarget& target, const PushRequest& request,
                                    long timeout_ms, const std::atomic<bool>* stop,
                                    int64_t epoch_ms) {
    if (target.channel != PushChannel::mail) {
        return post_push_request(target.channel, request, timeout_ms, stop);
    }
    // For mail, the request's url is the SMTP server and body and subject are the message; the
    // target adds the login, the password (secret), the sender and the recipients.
    MailTarget mail;
    mail.server = request.url;
    mail.user = target.account;
    mail.password = target.secret;
    mail.from = target.sender;
    mail.to = target.recipient;
    // The timeout is raised to at least kMailTimeoutMs, so a short push timeout never cuts an SMTP
    // exchange shorter than that.
    return send_mail(mail, request.subject, request.body, std::max(timeout_ms, kMailTimeoutMs),
                     stop, epoch_ms);
}

DeliveryResult send_test_message(const PushTarget& target, const std::atomic<bool>* stop,
                                 AlertClock& clock, long timeout_ms) {
    // An unusable target returns not_configured before any network traffic or clock reading.
    if (!target.usable()) {
        DeliveryResult result;
        result.outcome = DeliveryOutcome::not_configured;
        return result;
    }
    // One clock reading both signs the request and dates a mail, so the two agree.
    const int64_t epoch_ms = clock.epoch_ms();
    return deliver_push_request(target, build_test_request(target, epoch_ms), timeout_ms, stop,
                                epoch_ms);
}

}  // namespace korvane
