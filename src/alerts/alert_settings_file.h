// The alert settings in the settings file 配置.ini of the data directory, section 提醒设置.
#pragma once

#include <filesystem>

#include "alerts/alert_settings.h"
#include "files/file_result.h"

namespace korvane {

struct AlertSettingsRead {
    // absent or read: `settings` holds the file's values, defaults for what it lacks.
    // unreadable: `settings` are the defaults and `failure` says why; a save then fails too,
    // since a file that cannot be read is never replaced.
    FileState state = FileState::absent;
    AlertSettings settings;
    FileResult failure;
};

AlertSettingsRead read_alert_settings(const std::filesystem::path& data_dir);

// Sets the section's keys in one atomic write, every other line kept byte for byte. With a
// push address or secret the file ends up readable by its owner only.
FileResult write_alert_settings(const std::filesystem::path& data_dir,
                                const AlertSettings& settings);

}  // namespace korvane
