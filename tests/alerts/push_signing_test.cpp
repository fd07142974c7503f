// Signature building blocks and the robots' signatures against vectors computed elsewhere.
#include "alerts/push_signing.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Lowercase hex, high nibble first: byte 0xfb gives "fb". Reading each byte as unsigned char keeps
// bytes of 0x80 and above from shifting as negative values.
std::string hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

TEST(PushSigning, HmacSha256MatchesRfc4231) {
    // RFC 4231, test cases 1 and 2.
    EXPECT_EQ(hex(hmac_sha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// The inputs cover each remainder: 1 byte left over gives "==", 2 give "=", 3 give none.
TEST(PushSigning, Base64MatchesRfc4648) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases)
        EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
    // The bytes fb ff 00 reach the last two alphabet letters, '+' and '/'. The embedded NUL needs
    // the explicit length 3.
    EXPECT_EQ(base64_encode(std::string("\xfb\xff\x00", 3)), "+/8A");
}

TEST(PushSigning, UrlEncodingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(url_encode("AZaz09-._~"), "AZaz09-._~");
    // Reserved characters are encoded as uppercase hex, and a space as %20, not '+'.
    EXPECT_EQ(url_encode("a+b/c=d e&f?"), "a%2Bb%2Fc%3Dd%20e%26f%3F");
    // Bytes outside ASCII and control bytes are each encoded as a single %XX.
    EXPECT_EQ(url_encode("\xE4\xB8\xAD\x01\xFF"), "%E4%B8%AD%01%FF");
}

// Vectors computed with Python 3:
//   base64.b64encode(hmac.new(secret, f"{ms}\n{secret}".encode(), hashlib.sha256).digest())
// then urllib.parse.quote(b64, safe=""), and checked with
//   printf '<ms>\n<secret>' | openssl dgst -sha256 -hmac '<secret>' -binary | base64
TEST(PushSigning, DingTalkSignatureMatchesIndependentVectors) {
    // The milliseconds go past 32 bits. The third secret holds '+', '/' and '=' to show they enter
    // the HMAC as they are. Each sign ends in %3D, the base64 padding after URL encoding.
    const struct {
        const char* secret;
        int64_t ms;
        const char* sign;
    } cases[] = {
        {"SEC1f0e2d3c4b5a69788796a5b4c3d2e1f0", 1797055500000,
         "p%2FhlA%2Fc7X139W9RpzXLe%2BEeoLFH5aY5Oc8j3kJVAPuc%3D"},
        {"SECabc", 1600000000000, "ABcUcMOwyGGKmiNbHqEbhvKpuIGkMXqT1gAGfAAmnk8%3D"},
        {"SECsecretwith+/=chars", 1797055500123,
         "gva9z%2FZJC4RbZdVPvrIYT%2BEYTWBFPZBgVAdXrPtBokw%3D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dingtalk_sign(c.secret, c.ms), c.sign) << c.secret;
}

TEST(PushSigning, DingTalkUrlGetsTimestampAndSign) {
    // An address that already has a query gets "&timestamp=…&sign=…". The one without a query,
    // below, gets '?' instead of the first '&'.
    EXPECT_EQ(dingtalk_signed_url("https://oapi.dingtalk.localhost/robot/send?access_token=t0k",
                                  "SECabc", 1600000000000),
              "https://oapi.dingtalk.localhost/robot/send?access_token=t0k&timestamp=1600000000000"
              "&sign=ABcUcMOwyGGKmiNbHqEbhvKpuIGkMXqT1gAGfAAmnk8%3D");
    EXPECT_EQ(dingtalk_signed_url("http://127.0.0.1:1/hook", "SECabc", 1600000000000),
              "http://127.0.0.1:1/hook?timestamp=1600000000000"
              "&sign=ABcUcMOwyGGKmiNbHqEbhvKpuIGkMXqT1gAGfAAmnk8%3D");
}

// Vectors computed with Python 3:
//   base64.b64encode(hmac.new(f"{s}\n{secret}".encode(), b"", hashlib.sha256).digest())
// and checked with
//   printf '' | openssl dgst -sha256 -hmac "$(printf '<s>\n<secret>')" -binary | base64
TEST(PushSigning, FeishuSignatureMatchesIndependentVectors) {
    // Unlike dingtalk_sign, feishu_sign takes seconds and returns plain base64: its '/', '+' and
    // '=' are not percent-encoded.
    EXPECT_EQ(feishu_sign("qbEI0h4ZSvEnzCPwCtk2Ld", 1797055500),
              "xppSXAABaiWF5pwdm9IhxiGPVDsZCROGpTTBwSDE6S0=");
    EXPECT_EQ(feishu_sign("demo-secret", 1599360473),
              "3/MaVZ8JLIy4TUG+7KSFJqvUkTKd+HWY8g+56DZWq8s=");
}

}  // namespace
}  // namespace korvane
