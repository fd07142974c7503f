// Alert mail against the loopback SMTP server: what arrives over STARTTLS and implicit TLS,
// how refusals and failures read, that nothing goes out in clear, and that a stop is quick.
#include "alerts/mail_post.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "alerts/alert_text.h"
#include "alerts/push_post.h"
#include "support/loopback_server.h"
#include "support/smtp_loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "text/code_page.h"
#include "web/tls_trust.h"

namespace korvane {
namespace {

using test::SmtpCommand;
using test::SmtpLoopbackServer;
using test::SmtpMessage;
using test::SmtpSecurity;
using test::SmtpServerOptions;

constexpr int64_t kWhen = 1796983500000;
constexpr long kTimeoutMs = 20000;
const char* const kUser = "alerts@example.com";
const char* const kPassword = "s3cret pass";
const char* const kSubject = "【优惠券提醒】商品优惠券已失效";
const char* const kText = "商品：测试商品\n优惠券：满100减20\n.\n";

std::string verb_of(const SmtpCommand& command) {
    std::string verb = command.line.substr(0, command.line.find(' '));
    std::transform(verb.begin(), verb.end(), verb.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return verb;
}

// The commands that carry credentials or mail and so must never go in clear.
std::vector<std::string> sent_in_clear(const std::vector<SmtpCommand>& commands) {
    std::vector<std::string> out;
    for (const SmtpCommand& command : commands) {
        const std::string verb = verb_of(command);
        if (!command.tls && verb != "EHLO" && verb != "HELO" && verb != "STARTTLS" &&
            verb != "QUIT")
            out.push_back(command.line);
    }
    return out;
}

class MailPost : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto made = test::make_test_certificates(dir_.path());
        ASSERT_TRUE(made);
        certificates_ = *made;
        trusted_before_ = extra_ca_file();
        set_extra_ca_file(certificates_.ca_file);
    }
    void TearDown() override { set_extra_ca_file(trusted_before_); }

    SmtpServerOptions options(SmtpSecurity security) const {
        SmtpServerOptions o;
        o.security = security;
        o.cert_file = certificates_.cert_file;
        o.key_file = certificates_.key_file;
        o.user = kUser;
        o.password = kPassword;
        return o;
    }

    static MailTarget target_of(const std::string& server) {
        return {server, kUser, kPassword, kUser, "ops@example.com; boss@example.com"};
    }

    static DeliveryResult send(const MailTarget& target, long timeout_ms = kTimeoutMs,
                               const std::atomic<bool>* stop = nullptr) {
        return send_mail(target, kSubject, kText, timeout_ms, stop, kWhen);
    }

    test::TempDir dir_{"mail-post"};
    test::TestCertificates certificates_;
    std::string trusted_before_;
};

TEST_F(MailPost, DeliveredOverStartTlsWithLogin) {
    SmtpLoopbackServer server(options(SmtpSecurity::starttls));
    ASSERT_TRUE(server.running());
    const MailTarget target = target_of(server.address_on("127.0.0.1"));
    const DeliveryResult result = send(target);
    EXPECT_EQ(result.outcome, DeliveryOutcome::delivered) << describe_delivery(result);
    EXPECT_EQ(describe_delivery(result), gbk("已送达"));

    const std::vector<SmtpMessage> messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mail_from, kUser);
    EXPECT_EQ(messages[0].recipients,
              (std::vector<std::string>{"ops@example.com", "boss@example.com"}));
    EXPECT_EQ(messages[0].user, kUser);
    EXPECT_TRUE(messages[0].tls);
    EXPECT_EQ(messages[0].data, build_mail(target, kSubject, kText, kWhen, ""));

    const std::vector<SmtpCommand> commands = server.commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(verb_of(commands[0]), "EHLO");
    EXPECT_EQ(verb_of(commands[1]), "STARTTLS");
    EXPECT_EQ(sent_in_clear(commands), std::vector<std::string>{});
    EXPECT_EQ(server.connection_count(), 1u);
}

TEST_F(MailPost, DeliveredOverImplicitTls) {
    SmtpLoopbackServer server(options(SmtpSecurity::implicit_tls));
    ASSERT_TRUE(server.running());
    const MailTarget target = target_of("smtps://" + server.address_on("localhost"));
    const DeliveryResult result = send(target);
    EXPECT_EQ(result.outcome, DeliveryOutcome::delivered) << describe_delivery(result);
    const std::vector<SmtpMessage> messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].tls);
    EXPECT_EQ(messages[0].user, kUser);
    EXPECT_EQ(messages[0].data, build_mail(target, kSubject, kText, kWhen, ""));
    for (const SmtpCommand& command : server.commands())
        EXPECT_TRUE(command.tls) << command.line;
}

TEST_F(MailPost, LoginByAuthLoginAndWithoutLogin) {
    {
        SmtpServerOptions o = options(SmtpSecurity::starttls);
        o.offered_logins = "LOGIN";
        SmtpLoopbackServer server(o);
        const DeliveryResult result = send(target_of(server.address_on("127.0.0.1")));
        EXPECT_EQ(result.outcome, DeliveryOutcome::delivered) << describe_delivery(result);
        const auto commands = server.commands();
        EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                                [](const SmtpCommand& c) { return c.line == "AUTH LOGIN"; }));
        ASSERT_EQ(server.messages().size(), 1u);
        EXPECT_EQ(server.messages()[0].user, kUser);
    }
    {
        SmtpServerOptions o = options(SmtpSecurity::starttls);
        o.user.clear();
        SmtpLoopbackServer server(o);
        MailTarget target = target_of(server.address_on("127.0.0.1"));
        target.user.clear();
        const DeliveryResult result = send(target);
        EXPECT_EQ(result.outcome, DeliveryOutcome::delivered) << describe_delivery(result);
        ASSERT_EQ(server.messages().size(), 1u);
        EXPECT_EQ(server.messages()[0].user, "");
        EXPECT_TRUE(server.messages()[0].tls);
    }
}

struct RefusalCase {
    const char* name;
    const char* user;
    const char* password;
    const char* to;
    const char* refused_verb;  // with `refusal` in place of its usual reply; empty for none
    const char* refusal;
    long code;
    const char* text;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class MailRefusal : public MailPost, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MailRefusal, ServerCodeAndWords) {
    const RefusalCase& c = GetParam();
    SmtpServerOptions o = options(SmtpSecurity::starttls);
    o.refused_recipients = {"nobody@example.com"};
    if (*c.refused_verb != '\0') o.refusals[c.refused_verb] = c.refusal;
    SmtpLoopbackServer server(o);
    ASSERT_TRUE(server.running());
    MailTarget target = target_of(server.address_on("127.0.0.1"));
    target.user = c.user;
    target.password = c.password;
    target.to = c.to;
    const DeliveryResult result = send(target);
    EXPECT_EQ(result.outcome, DeliveryOutcome::mail_error);
    EXPECT_EQ(result.mail_code, c.code);
    EXPECT_FALSE(result.delivered());
    EXPECT_EQ(describe_delivery(result), gbk(c.text));
    EXPECT_TRUE(server.messages().empty());
    EXPECT_EQ(sent_in_clear(server.commands()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    MailServerSays, MailRefusal,
    ::testing::Values(
        RefusalCase{"wrong_password", kUser, "wrong", "ops@example.com", "", "", 535,
                    "邮件服务器拒绝 535：5.7.8 Authentication credentials invalid"},
        RefusalCase{"unknown_user", "someone@example.com", kPassword, "ops@example.com", "", "",
                    535, "邮件服务器拒绝 535：5.7.8 Authentication credentials invalid"},
        RefusalCase{"no_login", "", "", "ops@example.com", "", "", 530,
                    "邮件服务器拒绝 530：5.7.0 Authentication required"},
        RefusalCase{"refused_recipient", kUser, kPassword, "ops@example.com, nobody@example.com",
                    "", "", 550,
                    "邮件服务器拒绝 550：5.1.1 <nobody@example.com>: Recipient address rejected: "
                    "User unknown"},
        RefusalCase{"sender_refused_in_several_lines", kUser, kPassword, "ops@example.com", "MAIL",
                    "553-5.7.1 Sender address rejected:\r\n553-\r\n553 5.7.1 not owned by user\r\n",
                    553,
                    "邮件服务器拒绝 553：5.7.1 Sender address rejected: 5.7.1 not owned by user"},
        RefusalCase{"message_refused", kUser, kPassword, "ops@example.com", ".",
                    "554 5.7.1 Message rejected as spam\r\n", 554,
                    "邮件服务器拒绝 554：5.7.1 Message rejected as spam"},
        RefusalCase{"busy_at_ehlo", kUser, kPassword, "ops@example.com", "EHLO",
                    "421 4.3.2 Too busy, try later\r\n", 421,
                    "邮件服务器拒绝 421：4.3.2 Too busy, try later"},
        RefusalCase{"starttls_refused", kUser, kPassword, "ops@example.com", "STARTTLS",
                    "454 4.7.0 TLS not available due to local problem\r\n", 454,
                    "邮件服务器拒绝 454：4.7.0 TLS not available due to local problem"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailPost, ServerWithoutStartTlsGetsNothingInClear) {
    SmtpLoopbackServer server(options(SmtpSecurity::plain));
    ASSERT_TRUE(server.running());
    const DeliveryResult result = send(target_of(server.address_on("127.0.0.1")));
    EXPECT_EQ(result.outcome, DeliveryOutcome::transport_error);
    EXPECT_EQ(describe_delivery(result),
              gbk("发送失败：邮件服务器不提供加密连接（STARTTLS），邮件未发送"));
    EXPECT_TRUE(server.messages().empty());
    const auto commands = server.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(verb_of(commands[0]), "EHLO");
    EXPECT_EQ(sent_in_clear(commands), std::vector<std::string>{});
}

// The plain server does take login and mail in clear from a client that lets it, so the
// test above would see them if the sender went on.
TEST_F(MailPost, PlainServerTakesMailFromACarelessClient) {
    SmtpLoopbackServer server(options(SmtpSecurity::plain));
    ASSERT_TRUE(server.running());
    const std::string message = "Subject: x\r\n\r\nbody\r\n";
    struct Source {
        const std::string* text;
        size_t at = 0;
    } source{&message};
    const auto read = +[](char* out, size_t size, size_t count, void* pointer) -> size_t {
        auto* s = static_cast<Source*>(pointer);
        const size_t n = std::min(size * count, s->text->size() - s->at);
        std::memcpy(out, s->text->data() + s->at, n);
        s->at += n;
        return n;
    };
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    curl_slist* recipients = curl_slist_append(nullptr, "<ops@example.com>");
    const std::string url = "smtp://" + server.address_on("127.0.0.1");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, "<alerts@example.com>");
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(easy, CURLOPT_USERNAME, kUser);
    curl_easy_setopt(easy, CURLOPT_PASSWORD, kPassword);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, read);
    curl_easy_setopt(easy, CURLOPT_READDATA, &source);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
    curl_easy_cleanup(easy);
    curl_slist_free_all(recipients);
    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].tls);
    EXPECT_EQ(messages[0].user, kUser);
    EXPECT_EQ(messages[0].data, message);
    EXPECT_FALSE(sent_in_clear(server.commands()).empty());
}

TEST_F(MailPost, UntrustedCertificateFailsBeforeAnyLogin) {
    test::TempDir other{"mail-untrusted"};
    const auto self_signed = test::make_test_certificates(other.path(), {.self_signed = true});
    ASSERT_TRUE(self_signed);
    for (const SmtpSecurity security : {SmtpSecurity::starttls, SmtpSecurity::implicit_tls}) {
        SCOPED_TRACE(security == SmtpSecurity::starttls ? "STARTTLS" : "implicit TLS");
        SmtpServerOptions o = options(security);
        o.cert_file = self_signed->cert_file;
        o.key_file = self_signed->key_file;
        SmtpLoopbackServer server(o);
        ASSERT_TRUE(server.running());
        const std::string scheme = security == SmtpSecurity::starttls ? "smtp://" : "smtps://";
        const DeliveryResult result = send(target_of(scheme + server.address_on("127.0.0.1")));
        EXPECT_EQ(result.outcome, DeliveryOutcome::transport_error);
        EXPECT_EQ(describe_delivery(result),
                  gbk("发送失败：安全连接失败（TLS 握手或证书验证失败）"));
        EXPECT_TRUE(server.messages().empty());
        for (const SmtpCommand& command : server.commands()) {
            const std::string verb = verb_of(command);
            EXPECT_TRUE(verb == "EHLO" || verb == "STARTTLS") << command.line;
        }
    }
}

struct HeldUpCase {
    const char* name;
    const char* hold_on;  // where the server falls silent
    bool stop;            // raised once the server is silent; else the deadline ends it
    long timeout_ms;
    std::chrono::milliseconds bound;  // from the stop, or from the start of the exchange
};

void PrintTo(const HeldUpCase& c, std::ostream* out) {
    *out << c.name;
}

class MailHeldUp : public MailPost, public ::testing::WithParamInterface<HeldUpCase> {};

// libcurl waits for some replies inside one call and says goodbye to a dropped server (the
// end of the data, QUIT) waiting again: the exchange must end near the stop or the deadline
// all the same, not one server response time-out or two later.
TEST_P(MailHeldUp, EndsNearTheStopOrTheDeadline) {
    const HeldUpCase& c = GetParam();
    SmtpServerOptions o = options(SmtpSecurity::starttls);
    o.hold_on = c.hold_on;
    SmtpLoopbackServer server(o);
    ASSERT_TRUE(server.running());
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> stop{false};
    const Clock::time_point started = Clock::now();
    Clock::time_point raised = started;
    std::thread stopper;
    if (c.stop) {
        stopper = std::thread([&] {
            server.wait_for_command(c.hold_on, std::chrono::seconds(30));
            raised = Clock::now();
            stop = true;
        });
    }
    const DeliveryResult result =
        send(target_of(server.address_on("127.0.0.1")), c.timeout_ms, &stop);
    const Clock::time_point ended = Clock::now();
    if (stopper.joinable()) stopper.join();
    EXPECT_TRUE(server.wait_for_command(c.hold_on, std::chrono::milliseconds(0)));
    if (c.stop) {
        EXPECT_EQ(result.outcome, DeliveryOutcome::stopped);
        EXPECT_EQ(describe_delivery(result), gbk("已停止"));
        EXPECT_LT(ended - raised, c.bound);
    } else {
        EXPECT_EQ(result.outcome, DeliveryOutcome::transport_error);
        EXPECT_EQ(describe_delivery(result), gbk("发送失败：服务器响应超时"));
        EXPECT_GE(ended - started, std::chrono::milliseconds(c.timeout_ms));
        EXPECT_LT(ended - started, c.bound);
    }
    EXPECT_TRUE(server.messages().empty());
}

using namespace std::chrono_literals;

// A stop or deadline while libcurl waits for the reply to the message is seen about once a
// second, hence the wider bounds there. Without the stop the exchanges would wait ten minutes.
INSTANTIATE_TEST_SUITE_P(
    MailSilentServer, MailHeldUp,
    ::testing::Values(HeldUpCase{"stop_at_greeting", "EHLO", true, 600000, 1500ms},
                      HeldUpCase{"stop_at_starttls", "STARTTLS", true, 600000, 1500ms},
                      HeldUpCase{"stop_at_login", "AUTH", true, 600000, 1500ms},
                      HeldUpCase{"stop_at_envelope", "MAIL", true, 600000, 1500ms},
                      HeldUpCase{"stop_at_data", "DATA", true, 600000, 1500ms},
                      HeldUpCase{"stop_awaiting_acceptance", ".", true, 600000, 1700ms},
                      HeldUpCase{"deadline_at_envelope", "MAIL", false, 3000, 3700ms},
                      HeldUpCase{"deadline_awaiting_acceptance", ".", false, 3000, 3700ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailPost, FailuresBeforeAnyReply) {
    const std::string closed = "127.0.0.1:" + std::to_string(test::closed_loopback_port());
    const struct {
        const char* name;
        std::string server;
        const char* text;
    } cases[] = {
        {"nothing listens", closed, "发送失败：无法连接（连接被拒绝或主机不可达）"},
        {"not a mail server address", "http://127.0.0.1:25", "发送失败：邮件服务器地址无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeliveryResult result = send(target_of(c.server));
        EXPECT_EQ(result.outcome, DeliveryOutcome::transport_error);
        EXPECT_EQ(describe_delivery(result), gbk(c.text));
    }
}

TEST_F(MailPost, UnusableTargetsNeverConnect) {
    SmtpLoopbackServer server(options(SmtpSecurity::starttls));
    ASSERT_TRUE(server.running());
    const std::string address = server.address_on("127.0.0.1");
    const struct {
        const char* name;
        MailTarget target;
        DeliveryOutcome outcome;
        const char* text;
    } cases[] = {
        {"no server",
         {"", kUser, kPassword, kUser, "ops@example.com"},
         DeliveryOutcome::not_configured,
         "未设置推送方式或推送地址"},
        {"no recipient",
         {address, kUser, kPassword, kUser, " ; "},
         DeliveryOutcome::not_configured,
         "未设置推送方式或推送地址"},
        {"bad sender",
         {address, kUser, kPassword, "alerts at example.com", "ops@example.com"},
         DeliveryOutcome::transport_error,
         "发送失败：发件地址无效：alerts at example.com"},
        {"header in the sender",
         {address, kUser, kPassword, "a@example.com\r\nBcc: e@example.com", "ops@example.com"},
         DeliveryOutcome::transport_error,
         "发送失败：发件地址无效：a@example.com??Bcc: e@example.com"},
        {"bad recipient",
         {address, kUser, kPassword, kUser, "ops@example.com, boss"},
         DeliveryOutcome::transport_error,
         "发送失败：收件地址无效：boss"},
        {"recipient with brackets",
         {address, kUser, kPassword, kUser, "<ops@example.com>"},
         DeliveryOutcome::transport_error,
         "发送失败：收件地址无效：<ops@example.com>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeliveryResult result = send(c.target);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(describe_delivery(result), gbk(c.text));
    }
    EXPECT_EQ(server.connection_count(), 0u);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A push channel of kind 邮件: an alert goes as a mail whose subject names the event and the
// product, its text the alert's lines; the test message arrives too.
TEST_F(MailPost, AMailChannelSendsAlertsAndTheTestMessage) {
    SmtpLoopbackServer server(options(SmtpSecurity::starttls));
    ASSERT_TRUE(server.running());
    PushTarget target;
    target.channel = PushChannel::mail;
    target.url = server.address_on("127.0.0.1");
    target.secret = kPassword;
    target.account = kUser;
    target.sender = kUser;
    target.recipient = "ops@example.com";
    ASSERT_TRUE(target.usable());

    WatchEntry row;
    row.cells[kColTitle] = gbk("纯棉短袖");
    row.cells[kColProductId] = "10086";
    row.cells[kColState] = state_gone();
    const AlertEvent event =
        alert_event_from_row(AlertKind::coupon_gone, row, DateTime{2026, 12, 12, 14, 5, 0});
    const PushRequest request = build_event_request(target, event, kWhen);
    EXPECT_EQ(request.subject, "优惠券失效：纯棉短袖");
    EXPECT_EQ(request.body, utf8_from_gbk(alert_chat_text(event)));
    const DeliveryResult sent = deliver_push_request(target, request, 1000, nullptr, kWhen);
    EXPECT_TRUE(sent.delivered()) << describe_delivery(sent);
    EXPECT_TRUE(send_test_message(target).delivered());

    const std::vector<SmtpMessage> messages = server.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].data, build_mail({target.url, kUser, kPassword, kUser, "ops@example.com"},
                                           "优惠券失效：纯棉短袖", request.body, kWhen, ""));
    EXPECT_EQ(messages[1].recipients, (std::vector<std::string>{"ops@example.com"}));
    EXPECT_FALSE((PushTarget{PushChannel::mail, target.url, "", "ops@example.com"}.usable()));
}

}  // namespace
}  // namespace korvane
