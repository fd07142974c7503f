// Escaping control characters for terminal output.
#include "cli/terminal_text.h"

namespace korvane {
namespace {

// Two lowercase hex digits after the prefix. Example: ESC, 0x1B, becomes "\x1b".
void append_hex(std::string& out, const char* prefix, unsigned char c) {
    constexpr const char* kDigits = "0123456789abcdef";
    out += prefix;
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
}

std::string escaped(std::string_view text, bool utf8) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL are escaped in both encodings. None of these bytes can be the second
        // byte of a character in either GBK or UTF-8.
        if (c < 0x20 || c == 0x7F) {
            append_hex(out, "\\x", c);
            continue;
        }
        if (utf8 && c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                append_hex(out, "\\u00", next);
                ++i;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

Text terminal_safe_gbk(std::string_view gbk_text) {
    return escaped(gbk_text, false);
}

std::string terminal_safe_utf8(std::string_view utf8) {
    return escaped(utf8, true);
}

}  // namespace korvane
