// The settings file "配置.ini" in the data directory: the check interval in minutes,
// exactly as typed into the interval box (not validated), and how long history is kept.
#pragma once

#include <filesystem>
#include <optional>

#include "text/text.h"

namespace korvane {

std::filesystem::path settings_file_path(const std::filesystem::path& data_dir);

// nullopt when the settings file does not exist (the box keeps its default);
// the empty text when the file exists without the key.
std::optional<Text> read_interval_setting(const std::filesystem::path& data_dir);

bool write_interval_setting(const std::filesystem::path& data_dir, const Text& interval);

// Days the check history keeps ("历史保留天数"): 180 when the file or the key is missing, or
// the value is not a whole number of at least one day.
constexpr int kDefaultHistoryRetentionDays = 180;
int read_history_retention_days(const std::filesystem::path& data_dir);

}  // namespace korvane
