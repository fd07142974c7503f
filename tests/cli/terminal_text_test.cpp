// Control characters shown as escapes in terminal output, and nothing else changed.
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include "text/code_page.h"

namespace korvane {
namespace {

TEST(TerminalText, ControlCharactersBecomeEscapes) {
    const struct {
        std::string utf8;
        std::string shown;
    } cases[] = {
        {"纯棉T恤 \"经典\" \\n", "纯棉T恤 \"经典\" \\n"},
        {"\x1b[2J\x1b]0;title\a", "\\x1b[2J\\x1b]0;title\\x07"},
        {"a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x7f\x01\x1f", "\\x7f\\x01\\x1f"},
        // C1 controls, CSI among them; the characters after them are others.
        {"\xc2\x9b"
         "31m\xc2\x80\xc2\x9f",
         "\\u009b31m\\u0080\\u009f"},
        {"\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(terminal_safe_utf8(c.utf8), c.shown);
        // GBK text has no C1 controls: a byte pair that would be one in UTF-8 is a character.
        if (c.utf8.find('\xc2') == std::string::npos) {
            EXPECT_EQ(terminal_safe_gbk(gbk_from_utf8(c.utf8)), gbk_from_utf8(c.shown));
        }
    }
    const Text gbk_pair = "\xc2\x80\xc2\x9b";  // two Chinese characters in GBK
    EXPECT_EQ(terminal_safe_gbk(gbk_pair), gbk_pair);
}

}  // namespace
}  // namespace korvane
