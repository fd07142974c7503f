// The settings of polite checking in 配置.ini: defaults, tolerant reading, writing that keeps
// every other line, values that survive the round trip, and the file itself.
#include "pacing/pacing_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "alerts/alert_settings_file.h"
#include "pacing/throttle_answer.h"
#include "shell/profile_file.h"
#include "shell/settings_file.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Source literals are UTF-8; the file is GBK.
Text file(const char* utf8) {
    // Literals here are UTF-8 but the settings file holds GBK bytes, so every expected Chinese key
    // or value passes through this first; ASCII-only values such as "08:00-23:30" compare equal
    // without it, since GBK keeps ASCII bytes as they are.
    return gbk_from_utf8(utf8);
}

// Three inputs must all give the default settings: an empty file, a file holding only the other
// section, and both sections with no keys in them.
TEST(PacingSettings, DefaultsWhenAbsent) {
    const PacingSettings defaults;
    EXPECT_EQ(defaults.throttle_phrases, "");
    EXPECT_EQ(defaults.request_gap_ms, 1000);
    EXPECT_EQ(defaults.checking_hours, "");
    EXPECT_EQ(defaults.passes_after_gone, 1);
    EXPECT_EQ(defaults.quiet_hours, "");
    for (const char* content : {"", "[软件设置]\r\n间隔=5\r\n", "[检测设置]\r\n[提醒设置]\r\n"}) {
        EXPECT_EQ(parse_pacing_settings(file(content)), defaults) << content;
    }
    // Empty hour strings give no window at all, so neither checking hours nor quiet hours limit
    // anything by default.
    EXPECT_FALSE(checking_window(defaults));
    EXPECT_FALSE(quiet_window(defaults));
}

// The phrases, gap, hours and passes are read from the checking section while the quiet hours come
// from the alert section, so the reader has to look in both; the other alert key here is ignored.
TEST(PacingSettings, ReadsEveryKey) {
    const Text content = file(
        "[检测设置]\r\n限流标记=验证码|访问受限\r\n请求间隔毫秒=250\r\n检测时段=08:00-23:30\r\n"
        "领光后检测间隔=6\r\n[提醒设置]\r\n桌面提醒=0\r\n免打扰时段=22:00-07:00\r\n");
    const PacingSettings s = parse_pacing_settings(content);
    // The phrases stay as the raw GBK setting and are split at the bar only by
    // parse_throttle_phrases, which gives two phrases here.
    EXPECT_EQ(s.throttle_phrases, file("验证码|访问受限"));
    EXPECT_EQ(parse_throttle_phrases(s.throttle_phrases).size(), 2u);
    EXPECT_EQ(s.request_gap_ms, 250);
    EXPECT_EQ(s.checking_hours, "08:00-23:30");
    EXPECT_EQ(s.passes_after_gone, 6);
    EXPECT_EQ(s.quiet_hours, "22:00-07:00");
    // Windows are minutes since midnight: 08:00-23:30 becomes {480, 1410}, and 22:00-07:00 becomes
    // {1320, 420}, with a start later than its end.
    EXPECT_EQ(checking_window(s), (TimeWindow{8 * 60, 23 * 60 + 30}));
    EXPECT_EQ(quiet_window(s), (TimeWindow{22 * 60, 7 * 60}));
}

// Each row gives the expected gap, passes and whether a checking window exists. The gap takes
// integers from 0 to 60000 with outer spaces trimmed, and passes take 1 to 1000. Anything else,
// such as 60001, -1, 1.5, text, an overflowing number, 0 passes or a unit suffix, falls back to
// the default of 1000 or 1. Hours that do not parse give no window, but a one-digit hour such as
// 9:00 does.
TEST(PacingSettings, UnreadableNumbersTakeDefaultsAndBadWindowsStopNothing) {
    const struct {
        const char* lines;
        int gap;
        int passes;
        bool checking_window;
    } cases[] = {
        {"请求间隔毫秒=0", 0, 1, false},         {"请求间隔毫秒=60000", 60000, 1, false},
        {"请求间隔毫秒=60001", 1000, 1, false},  {"请求间隔毫秒=-1", 1000, 1, false},
        {"请求间隔毫秒=1.5", 1000, 1, false},    {"请求间隔毫秒=abc", 1000, 1, false},
        {"请求间隔毫秒= 300 ", 300, 1, false},   {"请求间隔毫秒=99999999999", 1000, 1, false},
        {"领光后检测间隔=0", 1000, 1, false},    {"领光后检测间隔=1000", 1000, 1000, false},
        {"领光后检测间隔=1001", 1000, 1, false}, {"领光后检测间隔=3次", 1000, 1, false},
        {"检测时段=8点到23点", 1000, 1, false},  {"检测时段=", 1000, 1, false},
        {"检测时段=9:00-17:00", 1000, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // The lines end in a bare newline rather than CRLF, so the reader must accept both
        // endings.
        const PacingSettings s = parse_pacing_settings(file("[检测设置]\n") + file(c.lines) + "\n");
        EXPECT_EQ(s.request_gap_ms, c.gap);
        EXPECT_EQ(s.passes_after_gone, c.passes);
        EXPECT_EQ(checking_window(s).has_value(), c.checking_window);
    }
    // A line the program cannot read stays as written.
    EXPECT_EQ(parse_pacing_settings(file("[检测设置]\n检测时段=8点到23点\n")).checking_hours,
              file("8点到23点"));
}

// The new quiet-hours key goes after the last key of the existing alert section. The checking
// section, which is absent, is appended at the end of the file. The comment line, the blank line
// and the other sections come through byte for byte, and a gap of 0 is written as 0.
TEST(PacingSettings, WritesBothSectionsAndKeepsTheRest) {
    const Text before =
        file("; 注释\r\n[软件设置]\r\n间隔=5\r\n\r\n[提醒设置]\r\n桌面提醒=0\r\n推送方式=钉钉\r\n");
    PacingSettings s;
    s.throttle_phrases = file("验证码|滑块");
    s.request_gap_ms = 0;
    s.checking_hours = "08:00-23:30";
    s.passes_after_gone = 3;
    s.quiet_hours = "22:00-07:00";
    const Text once = apply_pacing_settings(before, s);
    EXPECT_EQ(once, file("; 注释\r\n[软件设置]\r\n间隔=5\r\n\r\n[提醒设置]\r\n桌面提醒=0\r\n"
                         "推送方式=钉钉\r\n免打扰时段=22:00-07:00\r\n[检测设置]\r\n"
                         "限流标记=验证码|滑块\r\n请求间隔毫秒=0\r\n检测时段=08:00-23:30\r\n"
                         "领光后检测间隔=3\r\n"));
    // Again: rewritten in place.
    s.quiet_hours.clear();
    // On the second write the existing keys are replaced where they stand, with no second section.
    // Cleared quiet hours are written as an empty value, not removed.
    s.request_gap_ms = 1500;
    EXPECT_EQ(apply_pacing_settings(once, s),
              file("; 注释\r\n[软件设置]\r\n间隔=5\r\n\r\n[提醒设置]\r\n桌面提醒=0\r\n"
                   "推送方式=钉钉\r\n免打扰时段=\r\n[检测设置]\r\n限流标记=验证码|滑块\r\n"
                   "请求间隔毫秒=1500\r\n检测时段=08:00-23:30\r\n领光后检测间隔=3\r\n"));
}

// Phrases written and then read back come out unchanged except for line breaks, which are dropped.
// Otherwise a phrase could start a line that reads as a new section or key, which is what the
// fourth case tries.
TEST(PacingSettings, ValuesSurviveTheRoundTrip) {
    const struct {
        const char* name;
        Text phrases;
        Text read_back;
    } cases[] = {
        {"plain", file("验证码"), file("验证码")},
        {"spaces around", file(" 验证码 "), file(" 验证码 ")},
        {"in quotes", "\"captcha\"", "\"captcha\""},
        {"line breaks are dropped", file("验证\r\n[检测设置]\n请求间隔毫秒=1"),
         file("验证[检测设置]请求间隔毫秒=1")},
        {"trail byte 7C", file("亅|x"), file("亅|x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PacingSettings s;
        s.throttle_phrases = c.phrases;
        s.request_gap_ms = 700;
        // Each case writes into a file that has only the other section; that section's interval
        // must still read 5 afterwards.
        const Text content = apply_pacing_settings(file("[软件设置]\n间隔=5\n"), s);
        const PacingSettings back = parse_pacing_settings(content);
        EXPECT_EQ(back.throttle_phrases, c.read_back);
        EXPECT_EQ(back.request_gap_ms, 700) << "no line was injected";
        EXPECT_EQ(profile_get(content, gbk("软件设置"), gbk("间隔")), Text("5"));
    }
    // Numbers out of range are written within it.
    PacingSettings wild;
    // Out-of-range numbers are clamped when written: a gap of -4 is written as 0, and 5000 passes
    // are written as kMaxPassesAfterGone. Empty content gets both sections created.
    wild.request_gap_ms = -4;
    wild.passes_after_gone = 5000;
    const PacingSettings back = parse_pacing_settings(apply_pacing_settings({}, wild));
    EXPECT_EQ(back.request_gap_ms, 0);
    EXPECT_EQ(back.passes_after_gone, kMaxPassesAfterGone);
}

// The file is read in binary so the raw bytes on disk, GBK and CRLF included, can be searched.
Text read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The alert settings and the interval are written first and the pacing settings last; each must
// read back intact, so every writer keeps the others' keys. The file must then allow only its
// owner to read and write it.
TEST(PacingSettingsFile, WritesBesideTheAlertSettingsAndReadsBack) {
    test::TempDir dir("pacing-settings");
    EXPECT_EQ(read_pacing_settings(dir.path()).state, FileState::absent);

    AlertSettings alerts;
    alerts.sound = true;
    alerts.channels[0].channel = PushChannel::feishu;
    alerts.channels[0].url = "https://open.feishu.cn/open-apis/bot/v2/hook/x";
    ASSERT_TRUE(write_alert_settings(dir.path(), alerts));
    ASSERT_TRUE(write_interval_setting(dir.path(), "7"));

    PacingSettings s;
    s.throttle_phrases = file("验证码");
    s.request_gap_ms = 400;
    s.quiet_hours = "23:00-07:00";
    ASSERT_TRUE(write_pacing_settings(dir.path(), s));

    const PacingSettingsRead read = read_pacing_settings(dir.path());
    EXPECT_EQ(read.state, FileState::read);
    EXPECT_EQ(read.settings, s);
    EXPECT_EQ(read_alert_settings(dir.path()).settings, alerts);
    EXPECT_EQ(read_interval_setting(dir.path()).value, "7");
    const Text content = read_all(settings_file_path(dir.path()));
    EXPECT_NE(content.find(file("免打扰时段=23:00-07:00")), Text::npos) << "GBK on disk";
    // A file holding a push address stays its owner's alone, whoever writes it.
    const auto perms = std::filesystem::status(settings_file_path(dir.path())).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Writing the alert settings afterwards keeps the quiet hours.
    alerts.sound = false;
    // The quiet hours live in the alert section, so rewriting the alert settings must leave that
    // key alone.
    ASSERT_TRUE(write_alert_settings(dir.path(), alerts));
    EXPECT_EQ(read_pacing_settings(dir.path()).settings.quiet_hours, "23:00-07:00");
}

// A directory sits at the file's path: reading reports it unreadable, with the default settings
// and a failure, and writing fails without removing the directory.
TEST(PacingSettingsFile, AnUnreadableFileGivesDefaultsAndIsNeverReplaced) {
    test::TempDir dir("pacing-settings");
    // A directory where the file should be cannot be read.
    std::filesystem::create_directory(settings_file_path(dir.path()));
    const PacingSettingsRead read = read_pacing_settings(dir.path());
    EXPECT_EQ(read.state, FileState::unreadable);
    EXPECT_EQ(read.settings, PacingSettings{});
    EXPECT_FALSE(read.failure.ok());
    EXPECT_FALSE(write_pacing_settings(dir.path(), PacingSettings{}));
    EXPECT_TRUE(std::filesystem::is_directory(settings_file_path(dir.path())));
}

}  // namespace
}  // namespace korvane
