// The console's built-in files: each served path, its type and bytes, and a page that the
// Content-Security-Policy `default-src 'self'` lets run whole.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "console/console_assets.h"

namespace korvane {
namespace {

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string page_file(const char* name) {
    return read_whole(std::string(KM_CONSOLE_PAGE_DIR) + "/" + name);
}

std::string asset_text(std::string_view path) {
    const ConsoleAsset* asset = find_console_asset(path);
    return asset ? std::string(asset->bytes) : std::string();
}

TEST(ConsoleAssets, EveryPathHasItsTypeAndTheFileBytes) {
    struct Expected {
        const char* path;
        const char* type;
        std::string bytes;
    };
    const Expected expected[] = {
        {"/", "text/html; charset=utf-8", page_file("index.html")},
        {"/index.html", "text/html; charset=utf-8", page_file("index.html")},
        {"/console.js", "text/javascript; charset=utf-8", page_file("console.js")},
        {"/console.css", "text/css; charset=utf-8", page_file("console.css")},
        {"/chart.min.js", "text/javascript; charset=utf-8", read_whole(KM_CHART_JS_FILE)},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        const ConsoleAsset* asset = find_console_asset(e.path);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->content_type, e.type);
        ASSERT_FALSE(e.bytes.empty());
        // Byte for byte: the Chinese text, quotes and backslashes all survive the embedding.
        EXPECT_EQ(asset->bytes.size(), e.bytes.size());
        EXPECT_TRUE(asset->bytes == e.bytes);
    }
}

TEST(ConsoleAssets, ChartLibraryIsDebiansChartJs3) {
    const std::string chart = asset_text("/chart.min.js");
    EXPECT_GT(chart.size(), 100000u);
    EXPECT_NE(chart.find("Chart.js v3."), std::string::npos);
}

TEST(ConsoleAssets, OtherPathsAreNotServed) {
    for (std::string_view path :
         {"", "/index.htm", "/console.js/", "/CONSOLE.JS", "/console.js?v=1", "//", "/api/status",
          "/../console.js", "console.js", "/page/console.js", "/chart.js", "/favicon.ico"}) {
        EXPECT_EQ(find_console_asset(path), nullptr) << path;
    }
    // A decoded %00 must not cut a path short to a served one.
    using namespace std::string_view_literals;
    EXPECT_EQ(find_console_asset("/index.html\0.js"sv), nullptr);
    EXPECT_EQ(find_console_asset("/\0"sv), nullptr);
}

TEST(ConsoleAssets, PageRunsUnderSelfOnlyPolicy) {
    const std::string html = asset_text("/");
    ASSERT_FALSE(html.empty());
    // Script only from files.
    const std::regex script_tag(R"(<script\b([^>]*)>)", std::regex::icase);
    int scripts = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), script_tag);
         it != std::sregex_iterator(); ++it) {
        ++scripts;
        EXPECT_TRUE(std::regex_search((*it)[1].str(), std::regex(R"(\bsrc\s*=)")))
            << "inline script: " << it->str();
    }
    EXPECT_GE(scripts, 1);
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(\son[a-z]+\s*=)", std::regex::icase)))
        << "inline event handler";
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(\sstyle\s*=)", std::regex::icase)))
        << "inline style attribute";
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(<style\b)", std::regex::icase)))
        << "style block";
    EXPECT_EQ(html.find("javascript:"), std::string::npos);
}

TEST(ConsoleAssets, PageLoadsOnlyFilesTheProgramServes) {
    const std::string html = asset_text("/");
    const std::regex reference(R"re(<(?:script|link)\b[^>]*\b(?:src|href)\s*=\s*"([^"]*)")re",
                               std::regex::icase);
    std::set<std::string> loaded;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
         it != std::sregex_iterator(); ++it) {
        loaded.insert((*it)[1].str());
    }
    EXPECT_TRUE(loaded.count("/console.js"));
    EXPECT_TRUE(loaded.count("/console.css"));
    for (const std::string& path : loaded) {
        EXPECT_NE(find_console_asset(path), nullptr) << path << " is not built in";
    }
    // The script loads the chart library when a history is first shown.
    EXPECT_NE(asset_text("/console.js").find("'/chart.min.js'"), std::string::npos);
}

TEST(ConsoleAssets, ScriptNeverParsesTextAsMarkupOrCode) {
    // Titles and other texts from the program may hold markup; they reach the page as text.
    const std::string js = asset_text("/console.js");
    ASSERT_FALSE(js.empty());
    for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write",
                             "eval(", "new Function", "setTimeout('", "setTimeout(\""}) {
        EXPECT_EQ(js.find(sink), std::string::npos) << sink;
    }
}

}  // namespace
}  // namespace korvane
