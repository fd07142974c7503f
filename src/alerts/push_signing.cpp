// HMAC and Base64 through OpenSSL's one-shot functions (the context API is deprecated).
#include "alerts/push_signing.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

namespace korvane {

std::string hmac_sha256(std::string_view key, std::string_view message) {
    // EVP_MAX_MD_SIZE fits any digest; HMAC sets length to 32 for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty view may carry a null pointer, which HMAC takes for "no key" or refuses.
    static const unsigned char kNothing = 0;
    // An empty key or message is passed as the address of a static byte with size 0, so HMAC
    // always gets a non-null pointer.
    const auto* key_data =
        key.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(key.data());
    const auto* data =
        message.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(message.data());
    if (HMAC(EVP_sha256(), key_data, static_cast<int>(key.size()), data, message.size(), digest,
             &length) == nullptr) {
        // An empty result makes both signatures Base64 of nothing.
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string base64_encode(std::string_view bytes) {
    // Each 3 input bytes become 4 characters, rounded up, plus 1 for the NUL that EVP_EncodeBlock
    // writes. For example, a 32-byte digest gets 4*11+1 = 45, and 44 are written.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    // Trims the NUL; a non-positive count leaves the string empty.
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string url_encode(std::string_view bytes, std::string_view also_kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // Unsigned so the shift picks the right high nibble for bytes of 0x80 and above; for
        // example, '+' becomes %2B and '=' becomes %3D.
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          also_kept.find(ch) != std::string_view::npos;
        if (kept) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string dingtalk_sign(std::string_view secret, int64_t timestamp_ms) {
    // The signed text is "<ms>\n<secret>", keyed with the secret itself; the result is URL-encoded
    // so that Base64's '+', '/' and '=' survive as a query value.
    std::string message = std::to_string(timestamp_ms);
    message += '\n';
    message.append(secret);
    return url_encode(base64_encode(hmac_sha256(secret, message)));
}

std::string dingtalk_signed_url(std::string_view url, std::string_view secret,
                                int64_t timestamp_ms) {
    std::string out(url);
    // A URL that already has a query gets the parameters after '&'.
    out += url.find('?') == std::string_view::npos ? '?' : '&';
    out += "timestamp=" + std::to_string(timestamp_ms);
    out += "&sign=" + dingtalk_sign(secret, timestamp_ms);
    return out;
}

std::string feishu_sign(std::string_view secret, int64_t timestamp_s) {
    std::string key = std::to_string(timestamp_s);
    key += '\n';
    key.append(secret);
    // Unlike DingTalk, the timestamp and secret form the key and the message is empty; the time is
    // in seconds and the result is not URL-encoded.
    return base64_encode(hmac_sha256(key, {}));
}

}  // namespace korvane
