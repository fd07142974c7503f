// Reading and writing the alert settings section of the settings file.
#include "alerts/alert_settings_file.h"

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
    // The settings file's writer gives a file with a push address or secret mode 0600.
    return update_settings_file(
        data_dir, [&](const Text& content) { return apply_alert_settings(content, settings); });
}

}  // namespace korvane
