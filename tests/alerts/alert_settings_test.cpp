// The alert settings in the settings file: defaults, tolerant reading, writing that keeps
// every other line, and values that survive the round trip.
#include "alerts/alert_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/profile_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Source literals are UTF-8; the file is GBK.
Text file(const char* utf8) {
    // Converts the UTF-8 literal so that keys and values match what the parser reads from a GBK
    // file.
    return gbk_from_utf8(utf8);
}

TEST(AlertSettings, DefaultsWhenAbsent) {
    const AlertSettings defaults;
    EXPECT_TRUE(defaults.desktop);
    EXPECT_FALSE(defaults.sound);
    EXPECT_TRUE(defaults.on_coupon_gone);
    EXPECT_TRUE(defaults.on_coupon_back);
    EXPECT_TRUE(defaults.on_check_failed);
    EXPECT_EQ(defaults.failure_threshold, 3);
    EXPECT_EQ(defaults.channels[0].channel, PushChannel::none);
    // An empty file, a file with only another section, and an empty alert section all read as the
    // defaults.
    for (const char* content : {"", "[软件设置]\r\n间隔=5\r\n", "[提醒设置]\r\n"})
        EXPECT_EQ(parse_alert_settings(file(content)), defaults) << content;
}

TEST(AlertSettings, ReadsEveryKey) {
    // Each key in the alert section is set away from its default, so a key that is not read shows
    // up as a mismatch.
    const Text content = file(
        "[软件设置]\r\n间隔=5\r\n[提醒设置]\r\n桌面提醒=0\r\n声音提醒=1\r\n失效提醒=0\r\n"
        "恢复提醒=0\r\n失败提醒=0\r\n失败次数=7\r\n推送方式=钉钉\r\n"
        "推送地址=https://oapi.dingtalk.com/robot/send?access_token=abc\r\n推送密钥=SECxyz\r\n");
    AlertSettings expected;
    expected.desktop = false;
    expected.sound = true;
    expected.on_coupon_gone = false;
    expected.on_coupon_back = false;
    expected.on_check_failed = false;
    expected.failure_threshold = 7;
    expected.channels[0].channel = PushChannel::dingtalk;
    expected.channels[0].url = "https://oapi.dingtalk.com/robot/send?access_token=abc";
    expected.channels[0].secret = "SECxyz";
    EXPECT_EQ(parse_alert_settings(content), expected);
}

TEST(AlertSettings, UnreadableValuesTakeDefaults) {
    const struct {
        const char* line;
        int threshold;
        bool desktop;
        // The cases show that the threshold is taken only as a whole number from 1 to 1000, with
        // surrounding spaces trimmed; trailing characters make it invalid. The desktop flag
        // accepts only 0 or 1. An unknown channel name falls back to none, and a leading space
        // before a known name is trimmed.
        PushChannel channel;
    } cases[] = {
        {"失败次数=0", 3, true, PushChannel::none},
        {"失败次数=-2", 3, true, PushChannel::none},
        {"失败次数=abc", 3, true, PushChannel::none},
        {"失败次数=1001", 3, true, PushChannel::none},
        {"失败次数=4x", 3, true, PushChannel::none},
        {"失败次数= 12 ", 12, true, PushChannel::none},
        {"失败次数=1000", 1000, true, PushChannel::none},
        {"桌面提醒=2", 3, true, PushChannel::none},
        {"桌面提醒=no", 3, true, PushChannel::none},
        {"桌面提醒=0", 3, false, PushChannel::none},
        {"推送方式=微信", 3, true, PushChannel::none},
        {"推送方式= 飞书", 3, true, PushChannel::feishu},
        {"推送方式=通用", 3, true, PushChannel::generic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case uses bare LF line endings, so the parser is shown to accept them as well as
        // CRLF.
        const AlertSettings s = parse_alert_settings(file("[提醒设置]\n") + file(c.line) + "\n");
        EXPECT_EQ(s.failure_threshold, c.threshold);
        EXPECT_EQ(s.desktop, c.desktop);
        EXPECT_EQ(s.channels[0].channel, c.channel);
    }
}

TEST(AlertSettings, WritesItsSectionAndKeepsTheRest) {
    const Text before = file("; 注释\r\n[软件设置]\r\n间隔=5\r\n\r\n[其他]\r\nx = 1\r\n");
    AlertSettings s;
    s.sound = true;
    s.failure_threshold = 4;
    s.channels[0].channel = PushChannel::wecom;
    s.channels[0].url = "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k";
    // Without an alert section, the whole section is appended after the existing text, comment and
    // blank line included. Every key is written, including those this struct was never given, at
    // their default values.
    EXPECT_EQ(apply_alert_settings(before, s),
              before + file("[提醒设置]\r\n桌面提醒=1\r\n声音提醒=1\r\n失效提醒=1\r\n恢复提醒=1\r\n"
                            "失败提醒=1\r\n失败次数=4\r\n余券提醒=10\r\n销量激增=0\r\n日报时间="
                            "\r\n推送方式=企业微信\r\n"
                            "推送地址=https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k\r\n"
                            "推送密钥=\r\n"));

    // Changing them again rewrites the lines in place.
    const Text once = apply_alert_settings(before, s);
    s.channels[0].channel = PushChannel::none;
    s.channels[0].url.clear();
    s.channels[0].secret = "SEC1";
    EXPECT_EQ(
        apply_alert_settings(once, s),
        before +
            file("[提醒设置]\r\n桌面提醒=1\r\n声音提醒=1\r\n失效提醒=1\r\n恢复提醒=1\r\n"
                 "失败提醒=1\r\n失败次数=4\r\n余券提醒=10\r\n销量激增=0\r\n日报时间=\r\n推送方式="
                 "无\r\n推送地址=\r\n"
                 "推送密钥=SEC1\r\n"));
}

TEST(AlertSettings, ValuesSurviveTheRoundTrip) {
    const struct {
        const char* name;
        Text secret;
        Text read_back;
    } cases[] = {
        {"plain", "SEC0123", "SEC0123"},
        {"spaces around", "  SEC 1 ", "  SEC 1 "},
        {"in double quotes", "\"q\"", "\"q\""},
        {"in single quotes", "'q'", "'q'"},
        {"one quote", "\"q", "\"q"},
        {"line breaks are dropped", "SEC\r\n[x]\nk=v", "SEC[x]k=v"},
        {"Chinese", gbk("密钥"), gbk("密钥")},
    };
    // Spaces and quotes in the secret come back unchanged. Line breaks are removed so that the
    // value cannot start a new key or section, and the other section must stay readable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertSettings s;
        s.channels[0].channel = PushChannel::feishu;
        s.channels[0].url = "https://open.feishu.cn/open-apis/bot/v2/hook/x";
        s.channels[0].secret = c.secret;
        const Text content = apply_alert_settings(file("[软件设置]\n间隔=5\n"), s);
        EXPECT_EQ(parse_alert_settings(content).channels[0].secret, c.read_back);
        EXPECT_EQ(profile_get(content, gbk("软件设置"), gbk("间隔")), Text("5"));
    }
}

TEST(AlertSettings, KindsAndTarget) {
    AlertSettings s;
    s.on_coupon_back = false;
    // alert_kind_enabled follows the on_ flags of the settings.
    EXPECT_TRUE(alert_kind_enabled(s, AlertKind::coupon_gone));
    EXPECT_FALSE(alert_kind_enabled(s, AlertKind::coupon_back));
    EXPECT_TRUE(alert_kind_enabled(s, AlertKind::check_failed));

    s.channels[0].channel = PushChannel::dingtalk;
    s.channels[0].url = " https://oapi.dingtalk.com/robot/send?access_token=a \t";
    s.channels[0].secret = gbk("SEC密");
    // push_target trims spaces and tabs from the URL. The secret, set as GBK, comes back equal to
    // a UTF-8 literal, so it is converted to UTF-8.
    const PushTarget target = push_target(s.channels[0]);
    EXPECT_EQ(target.channel, PushChannel::dingtalk);
    EXPECT_EQ(target.url, "https://oapi.dingtalk.com/robot/send?access_token=a");
    EXPECT_EQ(target.secret, "SEC密");
    EXPECT_TRUE(target.usable());
    // A URL that is only spaces trims to empty, and the target is then not usable.
    s.channels[0].url = "   ";
    EXPECT_FALSE(push_target(s.channels[0]).usable());
}

}  // namespace
}  // namespace korvane
