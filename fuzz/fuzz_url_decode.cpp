// Percent-decoding of link texts, stated as its rules rather than as a second decoder:
// a text built piece by piece from known bytes decodes back to them, a text with no escape
// in it only has its plus signs turned into spaces, and no zero byte is ever returned.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "adding/url_decode.h"
#include "fuzz_check.h"

using namespace korvane;
using korvane::fuzz::hex;

namespace {

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// No "%" in the text is followed by two hexadecimal digits.
bool has_no_escape(const std::string& t) {
    for (size_t i = 0; i + 2 < t.size(); ++i) {
        if (t[i] == '%' && hex_digit(t[i + 1]) && hex_digit(t[i + 2])) return false;
    }
    return true;
}

std::string plus_as_space(std::string t) {
    for (char& c : t) {
        if (c == '+') c = ' ';
    }
    return t;
}

std::string up_to_zero(const std::string& t) {
    return t.substr(0, t.find('\0'));
}

// A text encoded piece by piece, each piece written in one of the forms the decoder reads,
// and the bytes it stands for.
struct Encoded {
    std::string text;
    std::string bytes;
};

Encoded encode(FuzzedDataProvider& in) {
    static const char upper[] = "0123456789ABCDEF", lower[] = "0123456789abcdef";
    Encoded e;
    // After a "%" that stands for itself, the next two bytes must not read as an escape's
    // digits: a literal hexadecimal digit there is written as an escape instead.
    bool after_lone_percent = false;
    while (in.remaining_bytes() > 0) {
        const int form = in.ConsumeIntegralInRange(0, 5);
        const char byte = in.ConsumeIntegral<char>();
        switch (form) {
            case 0:  // "%hh" with upper-case digits
            case 1:  // "%hh" with lower-case digits
            {
                const char* d = form == 0 ? upper : lower;
                const auto b = static_cast<unsigned char>(byte);
                e.text += {'%', d[b >> 4], d[b & 15]};
                e.bytes += byte;
                after_lone_percent = false;
                break;
            }
            case 2:  // "+" for a space
                e.text += '+';
                e.bytes += ' ';
                after_lone_percent = false;
                break;
            case 3:  // "%" that no two digits follow stays a "%"
                e.text += '%';
                e.bytes += '%';
                after_lone_percent = true;
                break;
            case 4:  // "%" and one digit at the very end stay as written
                if (in.remaining_bytes() == 0 && hex_digit(byte)) {
                    e.text += {'%', byte};
                    e.bytes += {'%', byte};
                    break;
                }
                [[fallthrough]];
            default:  // any byte but "%" and "+" as itself
                if (byte == '%' || byte == '+' || (after_lone_percent && hex_digit(byte))) {
                    e.text += {'%', upper[static_cast<unsigned char>(byte) >> 4],
                               upper[static_cast<unsigned char>(byte) & 15]};
                } else {
                    e.text += byte;
                }
                e.bytes += byte;
                after_lone_percent = false;
                break;
        }
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Any text: never a zero byte, never longer, and without escapes only "+" changes.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Text decoded = UrlDecode(text);
    FUZZ_CHECK(decoded.find('\0') == Text::npos);
    FUZZ_CHECK(decoded.size() <= text.size());
    if (has_no_escape(text)) {
        FUZZ_CHECK_MSG(decoded == up_to_zero(plus_as_space(text)), "%s decodes to %s\n",
                       hex(text).c_str(), hex(decoded).c_str());
    }
    // Decoded text is cut at its first zero byte, so what comes after a "%00" never counts.
    const size_t zero = text.find("%00");
    if (zero != std::string::npos) FUZZ_CHECK(UrlDecode(text.substr(0, zero)) == decoded);

    // The same bytes read as a recipe of escapes, plus signs, lone "%" and plain bytes.
    FuzzedDataProvider in(data, size);
    const Encoded e = encode(in);
    const Text back = UrlDecode(e.text);
    FUZZ_CHECK_MSG(back == up_to_zero(e.bytes), "%s decodes to %s, expected %s\n",
                   hex(e.text).c_str(), hex(back).c_str(), hex(up_to_zero(e.bytes)).c_str());
    return 0;
}
