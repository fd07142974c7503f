// base64url without padding, both ways.
#include "text/base64url.h"

#include <cstdint>

namespace korvane {
namespace {

// A character's place in this string is its 6-bit value; digit_value is the reverse mapping.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int digit_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    // Every other character, '=' padding included, marks the text as invalid.
    return -1;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    // Four characters per whole group of three bytes, two or three for a shorter rest, rounded up:
    // 4 bytes give (16+2)/3 = 6, and 5 bytes give 7.
    std::string out((bytes.size() * 4 + 2) / 3, '\0');
    char* write = out.data();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        *write++ = kAlphabet[v >> 18 & 63];
        *write++ = kAlphabet[v >> 12 & 63];
        *write++ = kAlphabet[v >> 6 & 63];
        *write++ = kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // A rest of one or two bytes is placed at the top of the 24 bits; one byte yields two
        // characters, two bytes yield three.
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        *write++ = kAlphabet[v >> 18 & 63];
        *write++ = kAlphabet[v >> 12 & 63];
        if (rest == 2) *write++ = kAlphabet[v >> 6 & 63];
    }
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    // A length of 4k+1 leaves a last character with only 6 bits, too few to make a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const int v = digit_value(c);
        if (v < 0) return std::nullopt;
        bits = bits << 6 | static_cast<uint32_t>(v);
        held += 6;
        // A byte is taken once 8 bits are held; afterwards fewer than 8 remain, and the bits
        // shifted out at the top of `bits` are ones already taken.
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>(bits >> held & 0xFF);
        }
    }
    // Bits left over must be zero, so that each byte string has one encoding only.
    if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace korvane
