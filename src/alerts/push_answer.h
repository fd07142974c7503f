// How a push or an alert mail ended, judged from the HTTP status and the robot's answer or the
// mail server's reply, and told readably.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "alerts/push_message.h"
#include "text/text.h"

namespace korvane {

enum class DeliveryOutcome {
    delivered,
    http_error,       // a status other than 2xx
    robot_error,      // 2xx, but the robot's errcode or code is not 0
    transport_error,  // no whole answer: connection, TLS, time-out, bad URL
    stopped,          // the sender stopped during the request
    not_configured,   // no channel or no URL
    mail_error,       // the mail server refused a command (login, sender, recipient, message)
};

struct DeliveryResult {
    DeliveryOutcome outcome = DeliveryOutcome::transport_error;
    long http_status = 0;
    long robot_code = 0;
    Text detail;  // the robot's or mail server's message or the transfer's failure, system text
    long mail_code = 0;  // the mail server's reply code of a mail_error

    bool delivered() const { return outcome == DeliveryOutcome::delivered; }
};

struct RobotAnswer {
    long code = 0;
    std::string message;  // errmsg or msg, as sent (UTF-8)
};
// The first "errcode" or "code" member of a JSON answer with a number (or a quoted number)
// as value; nullopt when there is none. A tolerant scan, not a parser.
std::optional<RobotAnswer> scan_robot_answer(std::string_view body);

// A 2xx answer is delivered unless a robot channel's answer carries a code other than 0.
DeliveryResult judge_answer(PushChannel channel, long http_status, std::string_view body);

// "已送达", "HTTP 状态 500", "机器人错误 310000：sign not match", "发送失败：服务器响应超时",
// "邮件服务器拒绝 535：5.7.8 Authentication failed", ...
Text describe_delivery(const DeliveryResult& result);

}  // namespace korvane
