// The settings file "配置.ini" in the data directory: the check interval in minutes (its
// line as the file holds it, read by the interval rule), how long history is kept, and the
// sections of newer features.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "files/file_result.h"
#include "monitor/check_interval.h"
#include "shell/profile_file.h"
#include "text/text.h"

namespace korvane {

std::filesystem::path settings_file_path(const std::filesystem::path& data_dir);

struct IntervalSetting {
    // absent: the default interval. read: `value` is the key's text (empty when the file has
    // no such key). unreadable: the default interval, and since the file is never replaced,
    // saving the interval fails with `failure` until the file is readable.
    FileState state = FileState::absent;
    Text value;
    bool present = false;  // the file has the key, whatever its text
    FileResult failure;

    // The minutes the setting gives by the interval rule: the default without a valid line.
    int minutes() const { return interval_minutes_or_default(value); }
    // A line that the interval rule does not take: it stays as the user wrote it until the
    // interval is changed.
    bool holds_invalid_line() const { return present && !parse_interval_minutes(value); }
};

IntervalSetting read_interval_setting(const std::filesystem::path& data_dir);

// Fails without touching the file when it exists but cannot be read.
FileResult write_interval_setting(const std::filesystem::path& data_dir, const Text& interval);

// The whole settings file (for the sections of other features), at most kProfileFileLimit.
ProfileRead read_settings_file(const std::filesystem::path& data_dir);

// A feature's settings as read from the file. absent or read: `settings` holds the file's
// values, defaults for what it lacks. unreadable: `settings` are the defaults and `failure`
// says why; a save then fails too, since a file that cannot be read is never replaced.
template <class Settings>
struct SettingsRead {
    FileState state = FileState::absent;
    Settings settings;
    FileResult failure;
};

// Reads the file and, when it could be read, parses its content with `parse`.
template <class Settings>
SettingsRead<Settings> read_settings_with(const std::filesystem::path& data_dir,
                                          Settings (*parse)(const Text& content)) {
    const ProfileRead file = read_settings_file(data_dir);
    SettingsRead<Settings> read;
    read.state = file.state;
    read.failure = file.failure;
    if (file.state == FileState::read) read.settings = parse(file.content);
    return read;
}

// True when the content holds a push address or secret (推送地址 or 推送密钥 in section
// 提醒设置 or 推送1 … 推送5; robot webhook addresses carry their access token) or the web console's
// access token (访问令牌 in section 网页控制台).
bool settings_hold_secret(const Text& content);

// Every write of the file goes through here: `change` gets the content (empty when there is
// no file) and gives the new one, which replaces the file in one atomic write. A file whose
// new content holds a secret ends up readable and writable by its owner only (mode 0600),
// whichever section was written; otherwise the file keeps its mode. Fails without touching
// the file when it exists but cannot be read.
FileResult update_settings_file(const std::filesystem::path& data_dir,
                                const std::function<Text(const Text&)>& change);

// Several keys of one section in one update, every other line kept byte for byte.
FileResult write_settings(const std::filesystem::path& data_dir, const Text& section,
                          const std::vector<ProfileEntry>& entries);

// Days the check history keeps ("历史保留天数"): 180 when the file or the key is missing, or
// the value is not a whole number of at least one day.
constexpr int kDefaultHistoryRetentionDays = 180;
int read_history_retention_days(const std::filesystem::path& data_dir);

}  // namespace korvane
