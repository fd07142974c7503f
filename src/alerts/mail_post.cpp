// Alert mail over a pooled CurlTransfer, restricted to smtp and smtps.
#include "alerts/mail_post.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "text/code_page.h"
#include "web/curl_header_list.h"
#include "web/curl_transfer_pool.h"

namespace korvane {
namespace {

// Servers' replies are short; anything longer is cut for display.
constexpr size_t kMaxReplyText = 200;

struct Upload {
    std::string_view data;
    size_t sent = 0;
};

size_t read_upload(char* buffer, size_t size, size_t count, void* upload_pointer) {
    auto* upload = static_cast<Upload*>(upload_pointer);
    const size_t n = std::min(size * count, upload->data.size() - upload->sent);
    std::memcpy(buffer, upload->data.data() + upload->sent, n);
    upload->sent += n;
    return n;
}

DeliveryResult failure(Text detail) {
    DeliveryResult result;
    result.outcome = DeliveryOutcome::transport_error;
    result.detail = std::move(detail);
    return result;
}

// An address as the user typed it, fit to be shown: control characters as '?', cut short.
Text shown_address(std::string_view address) {
    std::string out(address.substr(0, 100));
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return gbk_from_utf8(out);
}

bool reply_line_of(std::string_view line, std::string_view code) {
    return line.starts_with(code) &&
           (line.size() == code.size() || line[code.size()] == ' ' || line[code.size()] == '-');
}

// The words of the last reply with `code`, its lines joined; a later reply (QUIT's 221 after
// a refusal) is passed over.
std::string reply_text(const std::vector<std::string>& lines, long code) {
    const std::string prefix = std::to_string(code);
    size_t end = lines.size();
    while (end > 0 && !reply_line_of(lines[end - 1], prefix))
        --end;
    if (end == 0) return {};
    size_t begin = end - 1;
    while (begin > 0 && reply_line_of(lines[begin - 1], prefix) &&
           lines[begin - 1].size() > prefix.size() && lines[begin - 1][prefix.size()] == '-') {
        --begin;
    }
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        std::string_view words = std::string_view(lines[i]).substr(prefix.size());
        if (!words.empty()) words.remove_prefix(1);
        while (!words.empty() && words.front() == ' ')
            words.remove_prefix(1);
        while (!words.empty() && words.back() == ' ')
            words.remove_suffix(1);
        if (words.empty()) continue;
        if (!out.empty()) out += ' ';
        out.append(words);
    }
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    if (out.size() > kMaxReplyText) out.resize(kMaxReplyText);
    return out;
}

DeliveryResult judge_mail(const TransferOutcome& outcome) {
    DeliveryResult result;
    if (outcome.stopped) {
        result.outcome = DeliveryOutcome::stopped;
        return result;
    }
    if (outcome.code == CURLE_OK) {
        result.outcome = DeliveryOutcome::delivered;
        return result;
    }
    // libcurl gives up at the first refusal, so the last reply is the one that ended it.
    if (!outcome.timed_out && outcome.status >= 400 && outcome.status <= 599) {
        result.outcome = DeliveryOutcome::mail_error;
        result.mail_code = outcome.status;
        result.detail = gbk_from_utf8(reply_text(outcome.head_lines, outcome.status));
        return result;
    }
    if (outcome.code == CURLE_USE_SSL_FAILED)
        return failure(gbk("邮件服务器不提供加密连接（STARTTLS），邮件未发送"));
    return failure(describe_transfer_error(outcome.error(), gbk("邮件服务器地址")));
}

}  // namespace

DeliveryResult send_mail(const MailTarget& target, std::string_view subject_utf8,
                         std::string_view text_utf8, long timeout_ms, const std::atomic<bool>* stop,
                         int64_t epoch_ms) {
    if (!target.usable()) {
        DeliveryResult result;
        result.outcome = DeliveryOutcome::not_configured;
        return result;
    }
    const std::string url = mail_server_url(target.server);
    if (url.empty())
        return failure(describe_transfer_error(TransferError::bad_url, gbk("邮件服务器地址")));
    const std::string from = mail_sender(target);
    if (!plausible_mail_address(from)) return failure(gbk("发件地址无效：") + shown_address(from));
    CurlHeaderList recipients;
    for (const std::string& address : mail_recipients(target.to)) {
        if (!plausible_mail_address(address))
            return failure(gbk("收件地址无效：") + shown_address(address));
        if (!recipients.add("<" + address + ">"))
            return failure(describe_transfer_error(TransferError::cannot_start));
    }
    const std::string message = build_mail(target, subject_utf8, text_utf8, epoch_ms, {});
    Upload upload{message};

    PooledTransfer transfer = acquire_transfer();
    CURL* easy = transfer != nullptr && transfer->prepare(TransferSchemes::mail) ? transfer->easy()
                                                                                 : nullptr;
    const std::string envelope_from = "<" + from + ">";
    // libcurl waits for some replies (to the message, to QUIT after a refusal) inside one call
    // and looks at the stop flag and the deadline only about once a second meanwhile; this
    // bounds each such wait.
    const long reply_seconds =
        timeout_ms > 0 ? std::min(timeout_ms / 1000 + (timeout_ms % 1000 != 0), 86400L) : 0L;
    bool ready = easy != nullptr && !message.empty() &&
                 curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                 // Credentials and mail never go in clear: STARTTLS or nothing.
                 curl_easy_setopt(easy, CURLOPT_USE_SSL, long{CURLUSESSL_ALL}) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_MAIL_FROM, envelope_from.c_str()) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients.get()) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_READFUNCTION, &read_upload) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_READDATA, &upload) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                                  static_cast<curl_off_t>(message.size())) == CURLE_OK &&
                 (reply_seconds == 0 || curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                                                         reply_seconds) == CURLE_OK);
    if (ready && !target.user.empty()) {
        ready = curl_easy_setopt(easy, CURLOPT_USERNAME, target.user.c_str()) == CURLE_OK &&
                curl_easy_setopt(easy, CURLOPT_PASSWORD, target.password.c_str()) == CURLE_OK;
    }
    if (!ready) return failure(describe_transfer_error(TransferError::cannot_start));

    TransferLimits limits;
    limits.connect_ms = timeout_ms;
    limits.deadline_ms = timeout_ms;
    const TransferOutcome outcome = transfer->run(limits, stop);
    // The handle that ran keeps a pointer to the list until its next reset.
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, nullptr);
    return judge_mail(outcome);
}

}  // namespace korvane
