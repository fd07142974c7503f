// The push services a phone receives through, each with its documented request: Server酱
// (SendKey), PushPlus (token), Bark (server and device key) and Telegram (bot token and chat
// ID). 推送地址 names the service's server when it is not the usual one (a self-hosted Bark,
// a proxy for Telegram, a test's loopback server); 推送密钥 holds the key or token.
#pragma once

#include <string>
#include <string_view>

#include "alerts/push_message.h"

namespace korvane {

bool is_push_service(PushChannel channel);

// One message in the forms the services take (UTF-8).
struct ServiceMessage {
    std::string title;     // a notification's title
    std::string markdown;  // Server酱, PushPlus
    std::string text;      // Bark: plain lines
    std::string html;      // Telegram
    std::string link;      // Bark: opened when the notification is tapped (may be empty)
};

// The service's server: 推送地址 without a trailing '/', or its usual one. Server酱's usual
// server follows from the key: https://<uid>.push.ft07.com/send for a key "sctp<uid>t...",
// https://sctapi.ftqq.com otherwise.
std::string push_service_server(const PushTarget& target);

// Server酱: POST <server>/<key>.send {"title", "desp"}.
// PushPlus: POST <server>/send {"token", "title", "content", "template": "markdown"}.
// Bark: POST <server>/push {"device_key", "title", "body", "group", "url"}.
// Telegram: POST <server>/bot<token>/sendMessage {"chat_id", "text", "parse_mode": "HTML",
// "disable_web_page_preview": true}.
PushRequest build_service_request(const PushTarget& target, const ServiceMessage& message);

}  // namespace korvane
