// The settings file "配置.ini" in the data directory: the check interval in minutes (its
// line as the file holds it, read by the interval rule), how long history is kept, and the
// sections of newer features.
#pragma once

#include <filesystem>
#include <vector>

#include "files/atomic_file_writer.h"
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

// Several keys of one section in one atomic write, every other line kept byte for byte;
// `options.owner_only` when a value is a secret. Fails without touching the file when it
// exists but cannot be read.
FileResult write_settings(const std::filesystem::path& data_dir, const Text& section,
                          const std::vector<ProfileEntry>& entries,
                          const WriteOptions& options = {});

// Days the check history keeps ("历史保留天数"): 180 when the file or the key is missing, or
// the value is not a whole number of at least one day.
constexpr int kDefaultHistoryRetentionDays = 180;
int read_history_retention_days(const std::filesystem::path& data_dir);

}  // namespace korvane
