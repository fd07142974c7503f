// JSON strings from any bytes: exact escapes, and valid UTF-8 JSON for every short input,
// checked against ICU's UTF-8 decoder.
#include "alerts/json_text.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

TEST(JsonText, Escapes) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "abc 123", "\"abc 123\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"short escapes", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {"other controls", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"zero byte", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"slash stays", "http://x/y", "\"http://x/y\""},
        {"Chinese", "\xE5\x95\x86\xE5\x93\x81", "\"\xE5\x95\x86\xE5\x93\x81\""},
        {"four-byte", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"lone continuation byte", "a\x80z", "\"a" + fffd + "z\""},
        {"cut sequence at the end", "a\xE5\x95", "\"a" + fffd + fffd + "\""},
        {"overlong slash", "\xC0\xAF", "\"" + fffd + fffd + "\""},
        {"surrogate", "\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
        // C6 B7 happens to be well-formed UTF-8 (U+01B7) and stays.
        {"GBK bytes", "\xC9\xCC\xC6\xB7", "\"" + fffd + fffd + "\xC6\xB7\""},
        {"lead byte before ASCII quote", "\xE5\"", "\"" + fffd + "\\\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_string(c.in), c.out);
    }
}

bool icu_valid_utf8(const std::string& s) {
    std::vector<UChar> buffer(s.size() + 1);
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(buffer.data(), static_cast<int32_t>(buffer.size()), &length, s.data(),
                  static_cast<int32_t>(s.size()), &err);
    return U_SUCCESS(err);
}

// A JSON string literal: quoted, no raw control byte, every inner quote escaped, every
// escape one JSON knows, and valid UTF-8.
::testing::AssertionResult is_json_string(const std::string& s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return ::testing::AssertionFailure() << "not quoted";
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20) return ::testing::AssertionFailure() << "raw control byte at " << i;
        if (c == '"') return ::testing::AssertionFailure() << "bare quote at " << i;
        if (c != '\\') continue;
        if (i + 2 >= s.size()) return ::testing::AssertionFailure() << "escape at the end";
        const char e = s[++i];
        if (e == 'u') {
            if (i + 4 >= s.size() ||
                s.substr(i + 1, 4).find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return ::testing::AssertionFailure() << "bad \\u escape at " << i;
            i += 4;
        } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
            return ::testing::AssertionFailure() << "bad escape at " << i;
        }
    }
    if (!icu_valid_utf8(s)) return ::testing::AssertionFailure() << "not UTF-8";
    return ::testing::AssertionSuccess();
}

bool plain_utf8(const std::string& s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return false;
    }
    return icu_valid_utf8(s);
}

// Every input of up to two bytes, and three- and four-byte inputs around the edges of the
// multi-byte ranges: the output is always a JSON string, and input that ICU accepts as
// plain UTF-8 passes unchanged.
TEST(JsonText, AnyBytesGiveValidJson) {
    std::vector<std::string> inputs;
    for (int a = 0; a < 256; ++a) {
        inputs.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b)
            inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    const int edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0xE0; lead <= 0xF7; ++lead) {
        for (int b : edges) {
            for (int c : edges) {
                inputs.push_back(
                    {static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)});
                for (int d : edges)
                    inputs.push_back({static_cast<char>(lead), static_cast<char>(b),
                                      static_cast<char>(c), static_cast<char>(d)});
            }
        }
    }
    for (const std::string& in : inputs) {
        const std::string out = json_string(in);
        ASSERT_TRUE(is_json_string(out)) << ::testing::PrintToString(in);
        if (plain_utf8(in)) {
            ASSERT_EQ(out, "\"" + in + "\"") << ::testing::PrintToString(in);
        }
    }
}

}  // namespace
}  // namespace korvane
