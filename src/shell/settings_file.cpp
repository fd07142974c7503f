// The settings file's values of the shell, and the one writer of the file.
#include "shell/settings_file.h"

#include "files/file_io.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Section and key names are written as UTF-8 literals and turned into GBK by gbk(), which caches
// each result and returns a reference to it, so the returned reference stays valid and names are
// compared in the file's encoding.
const Text& section() {
    return gbk("软件设置");
}
const Text& interval_key() {
    return gbk("间隔");
}

const Text& retention_key() {
    return gbk("历史保留天数");
}

}  // namespace

std::filesystem::path settings_file_path(const std::filesystem::path& data_dir) {
    return data_dir / std::filesystem::path(u8"配置.ini");
}

IntervalSetting read_interval_setting(const std::filesystem::path& data_dir) {
    const ProfileRead read = read_settings_file(data_dir);
    IntervalSetting setting;
    setting.state = read.state;
    setting.failure = read.failure;
    // Only a file that was read can give a value: when it is absent or unreadable, `present` stays
    // false and `value` empty, so minutes() gives the default.
    if (read.state == FileState::read) {
        const std::optional<Text> line = profile_get(read.content, section(), interval_key());
        // Kept apart from `value` so that a key written with an empty value still counts as a line
        // the user wrote, which holds_invalid_line() relies on.
        setting.present = line.has_value();
        setting.value = line.value_or(Text{});
    }
    return setting;
}

FileResult write_interval_setting(const std::filesystem::path& data_dir, const Text& interval) {
    return write_settings(data_dir, section(), {{interval_key(), interval}});
}

ProfileRead read_settings_file(const std::filesystem::path& data_dir) {
    return read_profile_file(settings_file_path(data_dir));
}

bool settings_hold_secret(const Text& content) {
    // A key counts as holding a secret only when its value is more than spaces and tabs; a missing
    // key or section reads as empty text.
    const auto filled = [&](const char* section, const char* key) {
        return !text_trim(profile_get(content, gbk(section), gbk(key)).value_or(Text{})).empty();
    };
    for (const char* section : {"推送1", "推送2", "推送3", "推送4", "推送5"}) {
        if (filled(section, "推送地址") || filled(section, "推送密钥")) return true;
    }
    return filled("提醒设置", "推送地址") || filled("提醒设置", "推送密钥") ||
           filled("网页控制台", "访问令牌");
}

FileResult update_settings_file(const std::filesystem::path& data_dir,
                                const std::function<Text(const Text&)>& change) {
    const std::filesystem::path file = settings_file_path(data_dir);
    const ProfileRead read = read_profile_file(file);
    // The file is left alone: ProfileRead holds no content then, so `change` would build the file
    // from nothing and the write would drop every other section.
    if (read.state == FileState::unreadable) return read.failure;
    // For an absent file the content is empty, so `change` builds the file from nothing.
    const Text content = change(read.content);
    // Decided on what the file will hold: a write of any section keeps a secret private.
    WriteOptions options;
    options.owner_only = settings_hold_secret(content);
    return write_file_atomically(file, content, options);
}

FileResult write_settings(const std::filesystem::path& data_dir, const Text& section,
                          const std::vector<ProfileEntry>& entries) {
    // The lambda holds `section` and `entries` by reference; update_settings_file calls it before
    // returning, so both are still alive.
    return update_settings_file(
        data_dir, [&](const Text& content) { return profile_set_all(content, section, entries); });
}

int read_history_retention_days(const std::filesystem::path& data_dir) {
    const ProfileRead file = read_profile_file(settings_file_path(data_dir));
    if (file.state != FileState::read) return kDefaultHistoryRetentionDays;
    const Text value =
        text_trim(profile_get(file.content, section(), retention_key()).value_or(""));
    // "30天" or "1e3" is not a number of days; text_to_int would read them as 30 and 1.
    if (value.empty() || value.size() > 6) return kDefaultHistoryRetentionDays;
    for (const char c : value) {
        if (c < '0' || c > '9') return kDefaultHistoryRetentionDays;
    }
    const int days = text_to_int(value);
    // A value of zero passes the digit check but is no number of days, so "0" gives 180 too.
    return days >= 1 ? days : kDefaultHistoryRetentionDays;
}

}  // namespace korvane
