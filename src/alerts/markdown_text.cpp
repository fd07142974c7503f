// Markdown-safe text and links.
#include "alerts/markdown_text.h"

namespace korvane {

// Each markup character becomes its three-byte full-width UTF-8 form, so the output can be up to
// three times the input. Bytes of multi-byte characters are all 0x80 or above and never match a
// case, so they pass through whole.
std::string markdown_plain(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
            case '*':
                out += "＊";
                break;
            case '_':
                out += "＿";
                break;
            case '`':
                out += "｀";
                break;
            case '[':
                out += "［";
                break;
            case ']':
                out += "］";
                break;
            case '<':
                out += "＜";
                break;
            case '>':
                out += "＞";
                break;
            case '#':
                out += "＃";
                break;
            case '|':
                out += "｜";
                break;
            // CR and LF each become one space, so "\r\n" turns into two spaces and the text stays
            // on one line.
            case '\r':
            case '\n':
                out += ' ';
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string markdown_link(std::string_view utf8_text, std::string_view url) {
    std::string out = "[" + markdown_plain(utf8_text) + "](";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, space, DEL, quotes, parentheses and angle brackets become %XX: a space
        // becomes %20 and ')' becomes %29. Bytes from 0x80 and '%' itself are kept, so an existing
        // %20 is left as is.
        if (byte <= ' ' || c == '(' || c == ')' || c == '"' || c == '\'' || c == '<' || c == '>' ||
            byte == 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + ")";
}

}  // namespace korvane
