// The alert settings in the settings file 配置.ini of the data directory, section 提醒设置.
#pragma once

#include <filesystem>

#include "alerts/alert_settings.h"
#include "files/file_result.h"
#include "shell/settings_file.h"

namespace korvane {

using AlertSettingsRead = SettingsRead<AlertSettings>;

AlertSettingsRead read_alert_settings(const std::filesystem::path& data_dir);

// Sets the section's keys in one atomic write, every other line kept byte for byte. With a
// push address or secret the file ends up readable by its owner only.
FileResult write_alert_settings(const std::filesystem::path& data_dir,
                                const AlertSettings& settings);

}  // namespace korvane
