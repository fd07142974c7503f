// Signatures of the chat robots' webhooks: HMAC-SHA256, Base64 and URL-encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// The 32-byte HMAC-SHA256 of `message` under `key`; empty if libcrypto fails.
std::string hmac_sha256(std::string_view key, std::string_view message);
// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// Percent-encodes every byte except RFC 3986's unreserved characters (A-Z a-z 0-9 - . _ ~)
// and those in `also_kept`, with upper-case hex digits.
std::string url_encode(std::string_view bytes, std::string_view also_kept = {});

// DingTalk: URL-encoded Base64 of HMAC-SHA256 keyed with the secret over "<ms>\n<secret>".
std::string dingtalk_sign(std::string_view secret, int64_t timestamp_ms);
// The webhook URL with "&timestamp=<ms>&sign=<sign>" appended ("?" when it has no query).
std::string dingtalk_signed_url(std::string_view url, std::string_view secret,
                                int64_t timestamp_ms);

// Feishu: Base64 of HMAC-SHA256 keyed with "<seconds>\n<secret>" over an empty message.
std::string feishu_sign(std::string_view secret, int64_t timestamp_s);

}  // namespace korvane
