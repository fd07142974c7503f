// Which answers count as delivered, and how results read.
#include "alerts/push_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "text/code_page.h"

namespace korvane {
namespace {

// A status outside 2xx, a 302 included, is http_error whatever the body says, even a robot's code
// 0, and a generic channel's 2xx body is never read. For the robots, the code comes from errcode
// (WeCom, DingTalk) or code (Feishu), and the detail from errmsg or msg. Each is found as a member
// name, not as the same word inside a value. Spaces, a quoted zero and negative codes are all
// read, and an answer with no code counts as delivered.
TEST(PushAnswer, JudgedFromStatusAndRobotCode) {
    using C = PushChannel;
    using O = DeliveryOutcome;
    const struct {
        const char* name;
        PushChannel channel;
        long status;
        std::string body;
        DeliveryOutcome outcome;
        // robot_code stays 0 whenever no robot code applies, including every delivered answer.
        long code;
        // Written in UTF-8 here and compared after gbk(), so a message such as 参数错误 ends up in the
        // result as code page 936 text.
        const char* detail;
    } cases[] = {
        {"generic 200", C::generic, 200, "", O::delivered, 0, ""},
        {"generic 204", C::generic, 204, "", O::delivered, 0, ""},
        {"generic body is not a robot's", C::generic, 200, "{\"code\": 1}", O::delivered, 0, ""},
        {"generic 500", C::generic, 500, "oops", O::http_error, 0, ""},
        {"redirect is not followed", C::generic, 302, "", O::http_error, 0, ""},
        {"wecom ok", C::wecom, 200, "{\"errcode\":0,\"errmsg\":\"ok\"}", O::delivered, 0, ""},
        {"wecom error", C::wecom, 200, "{\"errcode\":93000,\"errmsg\":\"invalid webhook url\"}",
         O::robot_error, 93000, "invalid webhook url"},
        {"dingtalk error with spaces", C::dingtalk, 200,
         "{ \"errcode\" : 310000 , \"errmsg\" : \"sign not match\" }", O::robot_error, 310000,
         "sign not match"},
        {"feishu error", C::feishu, 200,
         "{\"code\":19021,\"data\":{},\"msg\":\"sign match fail or timestamp is not within one "
         "hour from current time\"}",
         O::robot_error, 19021,
         "sign match fail or timestamp is not within one hour from current time"},
        {"feishu ok", C::feishu, 200,
         "{\"StatusCode\":0,\"StatusMessage\":\"success\",\"code\":0,"
         "\"data\":{},\"msg\":\"success\"}",
         O::delivered, 0, ""},
        {"member name as a value first", C::wecom, 200,
         "{\"errmsg\":\"errcode\",\"errcode\":45009}", O::robot_error, 45009, "errcode"},
        {"quoted zero", C::dingtalk, 200, "{\"errcode\":\"0\"}", O::delivered, 0, ""},
        {"negative code", C::wecom, 200, "{\"errcode\":-1,\"errmsg\":\"system busy\"}",
         O::robot_error, -1, "system busy"},
        {"Chinese message", C::feishu, 200, "{\"code\":9499,\"msg\":\"参数错误\"}", O::robot_error,
         9499, "参数错误"},
        {"no code in the answer", C::wecom, 200, "ok", O::delivered, 0, ""},
        {"robot 500", C::feishu, 500, "{\"code\":0}", O::http_error, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeliveryResult r = judge_answer(c.channel, c.status, c.body);
        EXPECT_EQ(r.outcome, c.outcome);
        // The HTTP status is kept as given in every outcome, errors included.
        EXPECT_EQ(r.http_status, c.status);
        EXPECT_EQ(r.robot_code, c.code);
        EXPECT_EQ(r.detail, gbk(c.detail));
    }
}

// Each outcome reads as a fixed Chinese phrase. A robot or mail-server code is followed by ：and
// its detail only when the detail is not empty, as the cases with 7 and 421 show.
TEST(PushAnswer, ReadableResults) {
    const auto result = [](DeliveryOutcome outcome, long status, long code, const char* detail) {
        DeliveryResult r;
        r.outcome = outcome;
        r.http_status = status;
        r.robot_code = code;
        r.detail = gbk(detail);
        return r;
    };
    // A mail refusal sets only outcome, mail_code and detail, so http_status and robot_code keep
    // their defaults.
    const auto mail_refusal = [](long code, const char* detail) {
        DeliveryResult r;
        r.outcome = DeliveryOutcome::mail_error;
        r.mail_code = code;
        r.detail = gbk(detail);
        return r;
    };
    using O = DeliveryOutcome;
    const struct {
        DeliveryResult result;
        const char* text;
    } cases[] = {
        {result(O::delivered, 200, 0, ""), "已送达"},
        {result(O::http_error, 500, 0, ""), "HTTP 状态 500"},
        {result(O::robot_error, 200, 310000, "sign not match"),
         "机器人错误 310000：sign not match"},
        {result(O::robot_error, 200, 7, ""), "机器人错误 7"},
        {result(O::transport_error, 0, 0, "无法连接"), "发送失败：无法连接"},
        {result(O::not_configured, 0, 0, ""), "未设置推送方式或推送地址"},
        {mail_refusal(535, "5.7.8 Authentication failed"),
         "邮件服务器拒绝 535：5.7.8 Authentication failed"},
        {mail_refusal(421, ""), "邮件服务器拒绝 421"},
    };
    // The expected text is streamed so that a failure names its case.
    for (const auto& c : cases)
        EXPECT_EQ(describe_delivery(c.result), gbk(c.text)) << c.text;
}

}  // namespace
}  // namespace korvane
