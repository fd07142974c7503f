// The console's page and its files (markup, style, script, the chart library), built into
// the program so that nothing is fetched from elsewhere at run time.
#pragma once

#include <string_view>

namespace korvane {

struct ConsoleAsset {
    std::string_view content_type;  // "text/html; charset=utf-8", ...
    std::string_view bytes;
};

// The file served at `path` ("/", "/console.js", "/chart.min.js", ...); null for any other.
const ConsoleAsset* find_console_asset(std::string_view path);

}  // namespace korvane
