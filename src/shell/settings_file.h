// The settings file "配置.ini" in the data directory: the check interval in minutes,
// exactly as typed into the interval box (not validated), how long history is kept, and the
// sections of newer features.
#pragma once

#include <filesystem>
#include <vector>

#include "files/atomic_file_writer.h"
#include "files/file_result.h"
#include "shell/profile_file.h"
#include "text/text.h"

namespace korvane {

std::filesystem::path settings_file_path(const std::filesystem::path& data_dir);

struct IntervalSetting {
    // absent: the box keeps its default. read: `value` goes into the box (the empty text when
    // the file has no such key). unreadable: the box keeps its default, and since the file is
    // never replaced, saving the interval fails with `failure` until the file is readable.
    FileState state = FileState::absent;
    Text value;
    FileResult failure;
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
