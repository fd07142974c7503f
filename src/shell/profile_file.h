// Initialisation-file ("key=value" under "[section]") reading and updating with the rules of
// the Windows profile functions, so files written on Windows read the same here:
// section and key names match without regard to ASCII letter case, the first matching
// section and the first matching key in it win, names and values are trimmed of spaces
// and tabs, one pair of matching quotes around a value is dropped, lines end in CRLF or LF,
// and a UTF-8 byte-order mark before the first line is ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "files/file_result.h"
#include "text/text.h"

namespace korvane {

// The value, or nullopt when the section or the key is absent (or the key line has no "=").
std::optional<Text> profile_get(const Text& content, const Text& section, const Text& key);

// A whole number from `least` to `most`, written with digits only (spaces around it
// allowed): "30天" or "1e3" is none. Nullopt for any other value, or none.
std::optional<int> profile_get_count(const Text& content, const Text& section, const Text& key,
                                     int least, int most);

// `content` with the key set to `value`: the key's first line is rewritten in place, or a
// line is added after the section's last line, or the section is appended. Every other
// line is kept byte for byte.
Text profile_set(const Text& content, const Text& section, const Text& key, const Text& value);

// `value` as its line must hold it for profile_get to give it back: line breaks dropped (they
// would start lines of their own), and in quotes when the reader would trim or unquote it.
Text profile_stored_value(const Text& value);

struct ProfileEntry {
    Text key;
    Text value;
};

// `content` with every entry set in the section, in order, as profile_set would.
Text profile_set_all(const Text& content, const Text& section,
                     const std::vector<ProfileEntry>& entries);

// Files larger than this are not parsed: settings are a few lines, and reading the lines of a
// huge file would take memory many times its size.
constexpr uint64_t kProfileFileLimit = 1 << 20;

struct ProfileRead {
    FileState state = FileState::absent;
    Text content;        // when read
    FileResult failure;  // when unreadable: open, read, not_a_file or too_large
};

// The file's content, at most kProfileFileLimit bytes.
ProfileRead read_profile_file(const std::filesystem::path& file);

}  // namespace korvane
