// base64url without padding: RFC 4648's test vectors, and texts that are not an encoding.
#include "text/base64url.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Base64Url, EncodesTheStandardVectorsWithoutPaddingAndDecodesThemBack) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xfe", "-__-"},  // the two characters that differ from standard Base64
        {std::string("\0\n", 2), "AAo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64url_encode(c.bytes), c.text);
        EXPECT_EQ(base64url_decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64Url, RefusesWhatNoEncodingGives) {
    // Padding, an impossible length, the standard alphabet's + and /, and left-over bits
    // that are not zero ("Zh" would be a second spelling of "f").
    for (const char* text : {"Zg==", "Z", "Zm9vY", "Zm+v", "Zm/v", "Zh", "a b", "%2e"}) {
        EXPECT_EQ(base64url_decode(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace korvane
