// JSON string literals from arbitrary bytes taken as UTF-8, always valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Appends `text` as a quoted JSON string. Quotes, backslashes and control characters are
// escaped; a byte that does not belong to a well-formed UTF-8 sequence becomes U+FFFD, so
// the result is valid JSON (and valid UTF-8) whatever the input holds.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

}  // namespace korvane
