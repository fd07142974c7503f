#include "shell/settings_file.h"

#include "shell/profile_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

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

std::optional<Text> read_interval_setting(const std::filesystem::path& data_dir) {
    const auto content = read_profile_file(settings_file_path(data_dir));
    if (!content) return std::nullopt;
    return profile_get(*content, section(), interval_key()).value_or(Text{});
}

bool write_interval_setting(const std::filesystem::path& data_dir, const Text& interval) {
    return write_profile_string(settings_file_path(data_dir), section(), interval_key(), interval);
}

int read_history_retention_days(const std::filesystem::path& data_dir) {
    const auto content = read_profile_file(settings_file_path(data_dir));
    if (!content) return kDefaultHistoryRetentionDays;
    const Text value = text_trim(profile_get(*content, section(), retention_key()).value_or(""));
    // "30天" or "1e3" is not a number of days; text_to_int would read them as 30 and 1.
    if (value.empty() || value.size() > 6) return kDefaultHistoryRetentionDays;
    for (const char c : value) {
        if (c < '0' || c > '9') return kDefaultHistoryRetentionDays;
    }
    const int days = text_to_int(value);
    return days >= 1 ? days : kDefaultHistoryRetentionDays;
}

}  // namespace korvane
