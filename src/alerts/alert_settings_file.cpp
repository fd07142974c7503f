// Reading and writing the alert settings section of the settings file.
#include "alerts/alert_settings_file.h"

namespace korvane {

AlertSettingsRead read_alert_settings(const std::filesystem::path& data_dir) {
    return read_settings_with(data_dir, parse_alert_settings);
}

FileResult write_alert_settings(const std::filesystem::path& data_dir,
                                const AlertSettings& settings) {
    // The settings file's writer gives a file with a push address or secret mode 0600.
    return update_settings_file(
        data_dir, [&](const Text& content) { return apply_alert_settings(content, settings); });
}

}  // namespace korvane
