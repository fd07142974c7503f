// The push channels and the HTTP requests they send: the generic JSON object per event and
// the text messages of the WeCom, DingTalk and Feishu group robots, signed where needed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alerts/alert_event.h"
#include "text/text.h"

namespace korvane {

enum class PushChannel {
    none,
    generic,
    wecom,
    dingtalk,
    feishu,
    serverchan,
    pushplus,
    bark,
    telegram,
    mail
};

// Every kind, in the order a list offers them.
inline constexpr PushChannel kPushChannels[] = {
    PushChannel::none,     PushChannel::generic,    PushChannel::wecom,    PushChannel::dingtalk,
    PushChannel::feishu,   PushChannel::serverchan, PushChannel::pushplus, PushChannel::bark,
    PushChannel::telegram, PushChannel::mail};

// 无, 通用, 企业微信, 钉钉, 飞书, Server酱, PushPlus, Bark, Telegram, 邮件 (system text).
const Text& push_channel_name(PushChannel channel);
std::optional<PushChannel> push_channel_from_name(const Text& name);

// Where pushes go. URL and secret are UTF-8, as they go on the wire.
struct PushTarget {
    // Most targets are a kind, an address and a secret; the rest is set by name.
    PushTarget(PushChannel kind = PushChannel::none, std::string address = {}, std::string key = {},
               std::string to = {})
        : channel(kind),
          url(std::move(address)),
          secret(std::move(key)),
          recipient(std::move(to)) {}

    PushChannel channel = PushChannel::none;
    std::string url;
    // DingTalk's and Feishu's signing secret (may be empty); the push services' key or token;
    // the mail server's password.
    std::string secret;
    std::string recipient;  // Telegram's chat ID; the mail's recipients
    std::string account;    // mail: the login (empty: none)
    std::string sender;     // mail: the From address

    // A robot needs its address; a push service its key (Telegram also the chat ID), its
    // address being optional (push_services.h); mail its server, sender and recipients.
    bool usable() const;
};

struct PushRequest {
    std::string url;      // mail: the server as 推送地址 names it
    std::string body;     // UTF-8 JSON; mail: the message's text
    std::string subject;  // mail only
};

// {"event": "coupon_gone", "title": ..., "checked_at": "2026-12-12T14:05:00+08:00"}: every
// value but event and checked_at is the cell's text in UTF-8.
std::string generic_event_json(const AlertEvent& event);
// {"event": "merged", "count": N, "text": ..., "events": [the objects above]}.
std::string generic_merged_json(std::span<const AlertEvent> events);
// {"event": "test", "text": ...}.
std::string generic_test_json();

// A robot's text message carrying `utf8_text`; Feishu's is signed at `epoch_ms` when a
// secret is given.
std::string chat_body(PushChannel channel, std::string_view utf8_text, std::string_view secret,
                      int64_t epoch_ms);

// Complete requests for the target; `epoch_ms` is the signing time (DingTalk, Feishu). A
// merged message goes to WeCom as markdown, which holds more text.
PushRequest build_event_request(const PushTarget& target, const AlertEvent& event,
                                int64_t epoch_ms);
PushRequest build_merged_request(const PushTarget& target, std::span<const AlertEvent> events,
                                 int64_t epoch_ms);

// The largest request body of a merged message for the channel: a robot rejects a longer one
// (WeCom's markdown message holds 4,096 bytes, DingTalk's and Feishu's requests 20,000); for
// the generic JSON endpoint a bound of our own.
size_t push_size_limit(PushChannel channel);
PushRequest build_test_request(const PushTarget& target, int64_t epoch_ms);

}  // namespace korvane
