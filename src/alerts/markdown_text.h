// Text for the markdown of chat robots, whose renderers know no escapes: characters that
// would start markup are shown as their full-width forms, and link addresses are made safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// UTF-8 in, UTF-8 out: * _ ` [ ] < > # | become ＊ ＿ ｀ ［ ］ ＜ ＞ ＃ ｜, and a line
// break becomes a space.
std::string markdown_plain(std::string_view utf8);
// "[text](url)": the text as markdown_plain; in the address, spaces, parentheses, quotes and
// angle brackets are percent-encoded, so it cannot end early.
std::string markdown_link(std::string_view utf8_text, std::string_view url);

}  // namespace korvane
