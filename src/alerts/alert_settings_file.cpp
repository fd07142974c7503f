// Reading and writing the alert settings section of the settings file.
#include "alerts/alert_settings_file.h"

#include "shell/profile_file.h"
#include "shell/settings_file.h"

namespace korvane {

AlertSettingsRead read_alert_settings(const std::filesystem::path& data_dir) {
    const ProfileRead file = read_settings_file(data_dir);
    AlertSettingsRead read;
    read.state = file.state;
    read.failure = file.failure;
    if (file.state == FileState::read) read.settings = parse_alert_settings(file.content);
    return read;
}

FileResult write_alert_settings(const std::filesystem::path& data_dir,
                                const AlertSettings& settings) {
    // Whether the section alone holds a secret decides the mode, whatever else the file has.
    WriteOptions options;
    options.owner_only = alert_settings_hold_secret(apply_alert_settings(Text{}, settings));
    return update_profile_file(
        settings_file_path(data_dir),
        [&](const Text& content) { return apply_alert_settings(content, settings); }, options);
}

}  // namespace korvane
