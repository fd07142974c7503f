// Text for a terminal with its control characters shown as escapes, so that a product title
// cannot move the cursor, recolour the screen, ring the bell or start a line of its own.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace korvane {

// C0 controls (tab, CR and LF among them) and DEL become "\x1b"-style escapes. GBK has no C1
// controls, and no character whose second byte is a control, so every such byte is one.
Text terminal_safe_gbk(std::string_view gbk_text);

// The same for UTF-8; C1 controls too (U+0080 to U+009F, which some terminals obey like the
// ESC sequences they stand for), as "\u009b". Everything else stays as it is.
std::string terminal_safe_utf8(std::string_view utf8);

}  // namespace korvane
