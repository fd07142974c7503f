// Reading and writing the window's console setting.
#include "console/console_settings.h"

#include "console/console_access.h"
#include "shell/profile_file.h"
#include "shell/settings_file.h"
#include "text/code_page.h"

namespace korvane {

ConsoleSettings read_console_settings(const std::filesystem::path& data_dir) {
    ConsoleSettings settings;
    const ProfileRead read = read_settings_file(data_dir);
    const Text& section = gbk(kConsoleSection);
    // Only the exact text 1, after trimming, turns the console on; 0, any other value or an absent
    // key leaves it off.
    if (const auto on = profile_get(read.content, section, gbk(kConsoleEnabledKey))) {
        settings.enabled = text_trim(*on) == "1";
    }
    if (const auto at = profile_get(read.content, section, gbk(kConsoleAddressKey))) {
        // A blank value keeps the default address; any other text is kept unchecked, converted
        // from GBK to UTF-8.
        const std::string address = utf8_from_gbk(text_trim(*at));
        if (!address.empty()) settings.address = address;
    }
    return settings;
}

FileResult write_console_settings(const std::filesystem::path& data_dir,
                                  const ConsoleSettings& settings) {
    // Both pairs go in a single write_settings call, the address turned back into GBK as the file
    // holds it.
    return write_settings(data_dir, gbk(kConsoleSection),
                          {{gbk(kConsoleEnabledKey), settings.enabled ? "1" : "0"},
                           {gbk(kConsoleAddressKey), gbk_from_utf8(settings.address)}});
}

}  // namespace korvane
