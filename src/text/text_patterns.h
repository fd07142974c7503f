// The program's regular expressions (RegexObject syntax), in one place so that their tests
// run the patterns the program runs.
#pragma once

namespace korvane {

// A link in promotion text: ends at any character outside ASCII word characters and . ? & = % / #,
// and never on one of those punctuation characters. A port number may follow the host when a
// path, query or fragment follows it (a local stand-in for the marketplace has one); any other
// colon still ends the link.
inline constexpr const char* kLinkPattern =
    "http(s)?://(?:[\\w\\.]+:\\d+(?=[\\/\\?\\#]))?[\\w\\.\\?\\&\\=\\%\\/\\#]*\\w";
// A line feed, then a run of blank lines, up to the carriage return that ends the run.
inline constexpr const char* kBlankLinesPattern = "\\n\\s*\\r";
// The charset a page declares in a meta tag; group 1 is its name.
inline constexpr const char* kMetaCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";

}  // namespace korvane
