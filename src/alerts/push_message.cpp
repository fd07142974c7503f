// Bodies and URLs of push requests for each channel.
#include "alerts/push_message.h"

#include "alerts/alert_markdown.h"
#include "alerts/alert_text.h"
#include "alerts/daily_report.h"
#include "alerts/json_text.h"
#include "alerts/push_services.h"
#include "alerts/push_signing.h"
#include "probes/endpoints.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {
namespace {

void add_field(std::string& out, std::string_view name, std::string_view utf8_value) {
    if (out.size() > 1) out += ", ";
    append_json_string(out, name);
    out += ": ";
    append_json_string(out, utf8_value);
}

void add_cell(std::string& out, std::string_view name, const Text& cell) {
    add_field(out, name, utf8_from_gbk(cell));
}

// A robot message's members `"<kind_key>": "<kind>", "<holder>": {"<text_key>": text}`.
void add_message(std::string& out, std::string_view kind_key, std::string_view kind,
                 std::string_view holder, std::string_view text_key, std::string_view utf8_text) {
    add_field(out, kind_key, kind);
    out += ", ";
    append_json_string(out, holder);
    out += ": {";
    append_json_string(out, text_key);
    out += ": ";
    append_json_string(out, utf8_text);
    out += "}";
}

// WeCom's markdown message: it holds twice the text of its text message.
std::string wecom_markdown_body(std::string_view utf8_text) {
    std::string out = "{";
    add_message(out, "msgtype", "markdown", "markdown", "content", utf8_text);
    out += "}";
    return out;
}

// At most `most` bytes of UTF-8 text, cut at a line's end where one is near, never inside
// a character; a cut text ends in a line that says so.
std::string fit_utf8(std::string text, size_t most) {
    if (text.size() <= most) return text;
    static const std::string kCut = "\n……（内容过长，其余从略）";
    size_t at = most > kCut.size() ? most - kCut.size() : 0;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    const size_t line_end = text.rfind('\n', at);
    if (line_end != std::string::npos && line_end + 512 >= at) at = line_end;
    text.resize(at);
    return text + kCut;
}

// DingTalk's markdown message: a title for the notification and the text.
std::string dingtalk_markdown_body(std::string_view utf8_title, std::string_view utf8_text) {
    std::string out = "{";
    add_field(out, "msgtype", "markdown");
    out += ", \"markdown\": {";
    append_json_string(out, "title");
    out += ": ";
    append_json_string(out, utf8_title);
    out += ", ";
    append_json_string(out, "text");
    out += ": ";
    append_json_string(out, utf8_text);
    out += "}}";
    return out;
}

// The daily report: markdown where the robot takes it, cut to what the robot takes.
PushRequest build_report(const PushTarget& target, const AlertEvent& event, int64_t epoch_ms) {
    PushRequest request;
    request.url = target.channel == PushChannel::dingtalk && !target.secret.empty()
                      ? dingtalk_signed_url(target.url, target.secret, epoch_ms)
                      : target.url;
    // Room for the JSON around the text and the escapes of its quotes and line breaks.
    const size_t room = push_size_limit(target.channel) * 3 / 4;
    switch (target.channel) {
        case PushChannel::generic:
            request.body = daily_report_json(*event.report);
            break;
        case PushChannel::wecom:
            request.body =
                wecom_markdown_body(fit_utf8(daily_report_markdown(*event.report), room));
            break;
        case PushChannel::dingtalk:
            request.body = dingtalk_markdown_body(
                utf8_from_gbk(event.title), fit_utf8(daily_report_markdown(*event.report), room));
            break;
        case PushChannel::none:
        case PushChannel::feishu:
        case PushChannel::serverchan:  // push services and mail take their own way
        case PushChannel::pushplus:
        case PushChannel::bark:
        case PushChannel::telegram:
        case PushChannel::mail:
            request.body = chat_body(
                target.channel, fit_utf8(utf8_from_gbk(daily_report_text(*event.report)), room),
                target.secret, epoch_ms);
            break;
    }
    return request;
}

// An event, several merged, or the test message for a push service.
ServiceMessage service_message(const AlertEvent& event) {
    ServiceMessage m;
    m.title = event.report ? utf8_from_gbk(event.title) : alert_title(event);
    m.markdown = alert_markdown(event);
    m.text =
        utf8_from_gbk(event.report ? daily_report_text(*event.report) : alert_chat_text(event));
    m.html = alert_html(event);
    if (row_alert(event.kind)) m.link = utf8_from_gbk(item_page_link(event.product_id));
    return m;
}

ServiceMessage service_message(std::span<const AlertEvent> events) {
    ServiceMessage m;
    m.title = alert_merged_title(events);
    m.markdown = alert_merged_markdown(events);
    m.text = utf8_from_gbk(alert_merged_chat_text(events));
    m.html = alert_merged_html(events);
    return m;
}

ServiceMessage test_service_message() {
    ServiceMessage m;
    m.title = "测试消息";
    m.text = utf8_from_gbk(alert_test_text());
    m.markdown = m.text;
    m.html = html_escaped(m.text);
    return m;
}

// The push services and mail take a message in forms of their own, not a robot's body.
bool takes_own_forms(PushChannel channel) {
    return is_push_service(channel) || channel == PushChannel::mail;
}

// A push service's request with each form cut to what the service takes; a mail, whose
// subject names the event and the product and whose text is the chat text's lines.
PushRequest own_forms_request(const PushTarget& target, ServiceMessage m) {
    if (target.channel == PushChannel::mail) {
        PushRequest request;
        request.url = target.url;
        request.subject = std::move(m.title);
        request.body = std::move(m.text);
        return request;
    }
    const size_t room = push_size_limit(target.channel) * 3 / 4;
    for (std::string* form : {&m.markdown, &m.text, &m.html})
        *form = fit_utf8(std::move(*form), room);
    // Telegram's HTML must stay whole: a cut one goes as escaped text.
    if (m.html.ends_with("……（内容过长，其余从略）")) m.html = html_escaped(m.text);
    return build_service_request(target, m);
}

// A message's markdown and the title DingTalk shows for it; nothing where the message is
// plain text only (the test message).
struct MarkdownForm {
    std::string title;
    std::string markdown;
};

// Only the form the channel needs is built: `generic_json`, `chat_text` and `markdown` are
// callables. WeCom and DingTalk take markdown, Feishu's robot text.
template <typename Json, typename Chat, typename Markdown>
PushRequest build(const PushTarget& target, const Json& generic_json, const Chat& chat_text,
                  const Markdown& markdown, int64_t epoch_ms) {
    PushRequest request;
    if (target.channel == PushChannel::generic) {
        request.url = target.url;
        request.body = generic_json();
        return request;
    }
    request.url = target.channel == PushChannel::dingtalk && !target.secret.empty()
                      ? dingtalk_signed_url(target.url, target.secret, epoch_ms)
                      : target.url;
    if (target.channel == PushChannel::wecom || target.channel == PushChannel::dingtalk) {
        if (const std::optional<MarkdownForm> form = markdown()) {
            request.body = target.channel == PushChannel::wecom
                               ? wecom_markdown_body(form->markdown)
                               : dingtalk_markdown_body(form->title, form->markdown);
            return request;
        }
    }
    request.body = chat_body(target.channel, utf8_from_gbk(chat_text()), target.secret, epoch_ms);
    return request;
}

}  // namespace

const Text& push_channel_name(PushChannel channel) {
    switch (channel) {
        case PushChannel::none:
            break;
        case PushChannel::generic:
            return gbk("通用");
        case PushChannel::wecom:
            return gbk("企业微信");
        case PushChannel::dingtalk:
            return gbk("钉钉");
        case PushChannel::feishu:
            return gbk("飞书");
        case PushChannel::serverchan:
            return gbk("Server酱");
        case PushChannel::pushplus:
            return gbk("PushPlus");
        case PushChannel::bark:
            return gbk("Bark");
        case PushChannel::telegram:
            return gbk("Telegram");
        case PushChannel::mail:
            return gbk("邮件");
    }
    return gbk("无");
}

std::optional<PushChannel> push_channel_from_name(const Text& name) {
    for (PushChannel c : kPushChannels) {
        if (name == push_channel_name(c)) return c;
    }
    return std::nullopt;
}

bool PushTarget::usable() const {
    if (channel == PushChannel::none) return false;
    if (channel == PushChannel::telegram) return !secret.empty() && !recipient.empty();
    if (channel == PushChannel::mail) return !url.empty() && !sender.empty() && !recipient.empty();
    if (is_push_service(channel)) return !secret.empty();
    return !url.empty();
}

std::string generic_event_json(const AlertEvent& e) {
    std::string out = "{";
    add_field(out, "event", alert_kind_name(e.kind));
    if (host_alert(e.kind)) {
        add_field(out, "host", e.host);
        out += ", \"lasted_s\": " + std::to_string(e.lasted_s);
        if (e.kind == AlertKind::throttled) out += ", \"wait_s\": " + std::to_string(e.wait_s);
        add_field(out, "checked_at", iso8601_local(e.checked_at));
        return out + "}";
    }
    add_cell(out, "title", e.title);
    add_cell(out, "product_id", e.product_id);
    add_cell(out, "coupon_link", e.coupon_link);
    add_cell(out, "sales_at_add", e.sales_at_add);
    if (e.sales_read) {
        add_cell(out, "sales_now", e.sales_now);
        add_cell(out, "sold", e.sold);
    }
    add_cell(out, "claimed_at_add", e.claimed_at_add);
    if (e.claimed_read) add_cell(out, "claimed_now", e.claimed_now);
    // The rate is worked out from both figures.
    if (e.sales_read && e.claimed_read) add_cell(out, "rate", e.rate);
    add_cell(out, "state", e.state);
    add_field(out, "checked_at", iso8601_local(e.checked_at));
    // Figures this check could not read: an earlier reading, never passed off as this one's.
    if (!e.sales_read || !e.claimed_read) {
        out += ", \"last_reading\": {";
        const size_t start = out.size();
        const auto add = [&](std::string_view name, const Text& cell) {
            if (out.size() > start) out += ", ";
            append_json_string(out, name);
            out += ": ";
            append_json_string(out, utf8_from_gbk(cell));
        };
        if (!e.sales_read) {
            add("sales_now", e.sales_now);
            add("sold", e.sold);
        }
        if (!e.claimed_read) add("claimed_now", e.claimed_now);
        add("rate", e.rate);
        out += "}";
    }
    out += "}";
    return out;
}

std::string generic_merged_json(std::span<const AlertEvent> events) {
    std::string out = "{";
    add_field(out, "event", "merged");
    out += ", \"count\": " + std::to_string(events.size());
    add_field(out, "text", utf8_from_gbk(alert_merged_chat_text(events)));
    out += ", \"events\": [";
    for (size_t i = 0; i < events.size(); ++i) {
        if (i > 0) out += ", ";
        out += generic_event_json(events[i]);
    }
    out += "]}";
    return out;
}

std::string generic_test_json() {
    std::string out = "{";
    add_field(out, "event", "test");
    add_field(out, "text", utf8_from_gbk(alert_test_text()));
    out += "}";
    return out;
}

std::string chat_body(PushChannel channel, std::string_view utf8_text, std::string_view secret,
                      int64_t epoch_ms) {
    std::string out = "{";
    if (channel == PushChannel::feishu) {
        add_message(out, "msg_type", "text", "content", "text", utf8_text);
        if (!secret.empty()) {
            const int64_t seconds = epoch_ms / 1000;
            add_field(out, "timestamp", std::to_string(seconds));
            add_field(out, "sign", feishu_sign(secret, seconds));
        }
    } else {
        add_message(out, "msgtype", "text", "text", "content", utf8_text);
    }
    out += "}";
    return out;
}

PushRequest build_event_request(const PushTarget& target, const AlertEvent& event,
                                int64_t epoch_ms) {
    if (takes_own_forms(target.channel)) return own_forms_request(target, service_message(event));
    if (event.report) return build_report(target, event, epoch_ms);
    return build(
        target, [&] { return generic_event_json(event); }, [&] { return alert_chat_text(event); },
        [&] {
            return std::optional<MarkdownForm>({alert_title(event), alert_markdown(event)});
        },
        epoch_ms);
}

PushRequest build_merged_request(const PushTarget& target, std::span<const AlertEvent> events,
                                 int64_t epoch_ms) {
    if (takes_own_forms(target.channel)) return own_forms_request(target, service_message(events));
    return build(
        target, [&] { return generic_merged_json(events); },
        [&] { return alert_merged_chat_text(events); },
        [&] {
            return std::optional<MarkdownForm>(
                {alert_merged_title(events), alert_merged_markdown(events)});
        },
        epoch_ms);
}

size_t push_size_limit(PushChannel channel) {
    switch (channel) {
        case PushChannel::wecom:
            return 4096;
        case PushChannel::dingtalk:
        case PushChannel::feishu:
        case PushChannel::pushplus:
            return 20000;
        case PushChannel::serverchan:
            return 32000;
        // An Apple notification holds 4 KB in all; Telegram a message of 4,096 characters.
        case PushChannel::bark:
            return 3000;
        case PushChannel::telegram:
            return 4096;
        case PushChannel::none:
        case PushChannel::generic:
        case PushChannel::mail:
            break;
    }
    return 64 * 1024;
}

PushRequest build_test_request(const PushTarget& target, int64_t epoch_ms) {
    if (takes_own_forms(target.channel)) return own_forms_request(target, test_service_message());
    return build(
        target, generic_test_json, alert_test_text, [] { return std::optional<MarkdownForm>(); },
        epoch_ms);
}

}  // namespace korvane
