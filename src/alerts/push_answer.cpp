// Judging and describing push answers.
#include "alerts/push_answer.h"

#include <cctype>

#include "alerts/push_services.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Robots' messages are short; anything longer is cut for display.
constexpr size_t kMaxMessage = 200;

// Only these four ASCII blanks count. No other white space is skipped between a name, its colon
// and its value.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Position just after `"name"` and the colon that follows it, or npos.
size_t member_value(std::string_view body, std::string_view quoted_name, size_t from) {
    // The name is matched anywhere in the body, nested objects included. A match not followed by a
    // colon, such as the same words used as a string value, is skipped, and the search resumes one
    // byte past it.
    size_t at = body.find(quoted_name, from);
    while (at != std::string_view::npos) {
        size_t p = at + quoted_name.size();
        while (p < body.size() && is_space(body[p]))
            ++p;
        if (p < body.size() && body[p] == ':') return p + 1;
        at = body.find(quoted_name, at + 1);
    }
    return std::string_view::npos;
}

// Skips blanks and one opening quote, then reads an optional minus and at most 12 digits, so
// "\"-42\"" gives -42. Whatever follows the digits is ignored. No digit gives nullopt, so true or
// null has no number.
std::optional<long> number_at(std::string_view body, size_t p) {
    while (p < body.size() && is_space(body[p]))
        ++p;
    if (p < body.size() && body[p] == '"') ++p;
    bool negative = false;
    if (p < body.size() && body[p] == '-') {
        negative = true;
        ++p;
    }
    if (p >= body.size() || !std::isdigit(static_cast<unsigned char>(body[p]))) return std::nullopt;
    long value = 0;
    for (int digits = 0;
         p < body.size() && std::isdigit(static_cast<unsigned char>(body[p])) && digits < 12;
         ++p, ++digits) {
        value = value * 10 + (body[p] - '0');
    }
    return negative ? -value : value;
}

std::string string_at(std::string_view body, size_t p) {
    while (p < body.size() && is_space(body[p]))
        ++p;
    // A value that is not a string, such as a number, null or an object, gives an empty text.
    if (p >= body.size() || body[p] != '"') return {};
    std::string out;
    // Reads up to the first unescaped quote, or until 200 bytes are collected. A body that ends
    // first gives what was read.
    for (++p; p < body.size() && body[p] != '"' && out.size() < kMaxMessage; ++p) {
        if (body[p] == '\\' && p + 1 < body.size()) ++p;  // keeps the escaped character
        out += body[p];
    }
    return out;
}

// The first member of either name that has a number.
std::optional<long> first_code(std::string_view body, size_t& where) {
    // where starts at npos, so the first name takes its first numeric member anywhere in the body.
    // The second name wins only with a member placed before that one. In
    // {"code":0,"errcode":310000}, errcode's value starts at 20 and code's at 8, so the result is
    // 0.
    std::optional<long> best;
    where = std::string_view::npos;
    for (std::string_view name : {"\"errcode\"", "\"code\""}) {
        for (size_t from = 0;;) {
            const size_t p = member_value(body, name, from);
            if (p == std::string_view::npos || p >= where) break;
            if (auto value = number_at(body, p)) {
                best = value;
                where = p;
                break;
            }
            // A member without a number, for example "code": "abc", is passed over and the search
            // goes on after it.
            from = p;
        }
    }
    return best;
}

}  // namespace

std::optional<RobotAnswer> scan_robot_answer(std::string_view body) {
    size_t where = 0;
    const auto code = first_code(body, where);
    // A body with no numeric code at all is not taken as a robot answer.
    if (!code) return std::nullopt;
    RobotAnswer answer;
    answer.code = *code;
    // The message is searched from the start of the body, wherever the code was found: errmsg
    // first, then msg. When neither is present the message stays empty.
    for (std::string_view name : {"\"errmsg\"", "\"msg\""}) {
        const size_t p = member_value(body, name, 0);
        if (p != std::string_view::npos) {
            answer.message = string_at(body, p);
            break;
        }
    }
    return answer;
}

namespace {

// A push service's own verdict, from its answer whatever the HTTP status: Telegram's "ok"
// with "error_code" and "description"; PushPlus's and Bark's "code" 200 or Server酱's 0, with
// "msg" or "message". Nothing when the answer is not the service's.
std::optional<DeliveryResult> service_verdict(PushChannel channel, long http_status,
                                              std::string_view body) {
    DeliveryResult result;
    result.http_status = http_status;
    if (channel == PushChannel::telegram) {
        // Without an "ok" member the answer is not Telegram's, and judge_answer falls back to the
        // HTTP status.
        const size_t ok = member_value(body, "\"ok\"", 0);
        if (ok == std::string_view::npos) return std::nullopt;
        size_t p = ok;
        while (p < body.size() && is_space(body[p]))
            ++p;
        // Only the literal true counts as delivered. Anything else is a robot_error whose code is
        // 0 when error_code is missing or not a number.
        if (body.substr(p, 4) == "true") {
            result.outcome = DeliveryOutcome::delivered;
            return result;
        }
        result.outcome = DeliveryOutcome::robot_error;
        const size_t code = member_value(body, "\"error_code\"", 0);
        result.robot_code = code == std::string_view::npos ? 0 : number_at(body, code).value_or(0);
        const size_t text = member_value(body, "\"description\"", 0);
        if (text != std::string_view::npos) result.detail = gbk_from_utf8(string_at(body, text));
        return result;
    }
    // Every other push service needs a "code" member holding a number, or there is no verdict.
    // Server酱 counts 0 as success and the rest count 200.
    const size_t code_at = member_value(body, "\"code\"", 0);
    const std::optional<long> code =
        code_at == std::string_view::npos ? std::nullopt : number_at(body, code_at);
    if (!code) return std::nullopt;
    const long success = channel == PushChannel::serverchan ? 0 : 200;
    if (*code == success) {
        result.outcome = DeliveryOutcome::delivered;
        return result;
    }
    result.outcome = DeliveryOutcome::robot_error;
    result.robot_code = *code;
    for (std::string_view name : {"\"msg\"", "\"message\""}) {
        const size_t p = member_value(body, name, 0);
        if (p != std::string_view::npos) {
            result.detail = gbk_from_utf8(string_at(body, p));
            break;
        }
    }
    return result;
}

}  // namespace

DeliveryResult judge_answer(PushChannel channel, long http_status, std::string_view body) {
    // A service's own verdict overrides the HTTP status, so a 500 whose body reports success
    // counts as delivered.
    if (is_push_service(channel)) {
        if (auto verdict = service_verdict(channel, http_status, body)) return *verdict;
    }
    DeliveryResult result;
    result.http_status = http_status;
    if (http_status < 200 || http_status > 299) {
        result.outcome = DeliveryOutcome::http_error;
        return result;
    }
    result.outcome = DeliveryOutcome::delivered;
    // A generic endpoint's 2xx counts as delivered without its body being read.
    if (channel == PushChannel::generic) return result;
    // A 2xx body without a numeric code is delivered too. {"errcode":0,"errmsg":"ok"} is
    // delivered, while {"errcode":310000,"errmsg":"sign not match"} becomes a robot_error carrying
    // that code and message.
    if (const auto answer = scan_robot_answer(body); answer && answer->code != 0) {
        result.outcome = DeliveryOutcome::robot_error;
        result.robot_code = answer->code;
        result.detail = gbk_from_utf8(answer->message);
    }
    return result;
}

Text describe_delivery(const DeliveryResult& r) {
    switch (r.outcome) {
        case DeliveryOutcome::delivered:
            return gbk("已送达");
        case DeliveryOutcome::http_error:
            return gbk("HTTP 状态 ") + std::to_string(r.http_status);
        case DeliveryOutcome::robot_error: {
            Text out = gbk("机器人错误 ") + std::to_string(r.robot_code);
            if (!r.detail.empty()) out += gbk("：") + r.detail;
            return out;
        }
        case DeliveryOutcome::transport_error:
            return gbk("发送失败：") + r.detail;
        case DeliveryOutcome::stopped:
            return gbk("已停止");
        case DeliveryOutcome::not_configured:
            return gbk("未设置推送方式或推送地址");
        case DeliveryOutcome::mail_error: {
            Text out = gbk("邮件服务器拒绝 ") + std::to_string(r.mail_code);
            if (!r.detail.empty()) out += gbk("：") + r.detail;
            return out;
        }
    }
    // Reached only by a value outside the enumerators, which gets an empty text.
    return {};
}

}  // namespace korvane
