// The push channels' sections of 配置.ini: an older file's one channel, five sections with
// their events and report flag, and writes that keep every other line.
#include "alerts/push_channels.h"

#include <gtest/gtest.h>

#include "shell/settings_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Literals are written in UTF-8 and turned into code page 936 text, the form the settings parsers
// read.
Text file(const char* utf8) {
    return gbk_from_utf8(utf8);
}

// Names may be split by spaces, commas, full-width commas, 、, | or ;, and their order is kept.
// Duplicates are dropped, and unknown names and daily_report are skipped. Nothing recognised gives
// nullopt (unset), while 无 or none gives an empty list unless a real name follows it.
TEST(PushChannels, EventListsAreReadLeniently) {
    using Kinds = std::vector<AlertKind>;
    const struct {
        const char* text;
        PushEvents kinds;
    } cases[] = {
        {"", std::nullopt},
        {"coupon_gone", Kinds{AlertKind::coupon_gone}},
        {"coupon_gone coupon_low", Kinds{AlertKind::coupon_gone, AlertKind::coupon_low}},
        {"coupon_low,sales_surge", Kinds{AlertKind::coupon_low, AlertKind::sales_surge}},
        {"coupon_low，sales_surge、check_failed",
         Kinds{AlertKind::coupon_low, AlertKind::sales_surge, AlertKind::check_failed}},
        {" throttled | throttle_over ;", Kinds{AlertKind::throttled, AlertKind::throttle_over}},
        {"coupon_gone coupon_gone", Kinds{AlertKind::coupon_gone}},
        {"nonsense", std::nullopt},
        {"nonsense coupon_back", Kinds{AlertKind::coupon_back}},
        {"daily_report", std::nullopt},
        {"无", Kinds{}},
        {" none ", Kinds{}},
        {"无 coupon_low", Kinds{AlertKind::coupon_low}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_push_events(file(c.text)), c.kinds);
        // Writing and reading back must give the same value, so unset and an empty list need
        // different texts.
        EXPECT_EQ(parse_push_events(push_events_text(c.kinds)), c.kinds);
    }

    PushChannelSettings some;
    some.events = Kinds{AlertKind::coupon_low};
    EXPECT_TRUE(some.takes(AlertKind::coupon_low));
    EXPECT_FALSE(some.takes(AlertKind::coupon_gone));
    // Unset events mean that every kind is taken.
    EXPECT_TRUE(PushChannelSettings{}.takes(AlertKind::sales_surge)) << "unset: every kind";

    // The report alone: no event, whatever the kind, yet the report by its own flag.
    PushChannelSettings report_only;
    // With an empty list and daily_report set, every kind in kPushEventKinds is refused, yet
    // daily_report is taken through its own flag rather than through the list.
    report_only.events = Kinds{};
    report_only.daily_report = true;
    for (const AlertKind kind : kPushEventKinds)
        EXPECT_FALSE(report_only.takes(kind)) << alert_kind_name(kind);
    EXPECT_TRUE(report_only.takes(AlertKind::daily_report));
    // The empty list is written as 无, since an empty value would read back as unset.
    EXPECT_EQ(push_events_text(report_only.events), file("无"));
}

// With only the [提醒设置] section, its method, address and secret fill channel 0, while events stay
// unset and the report stays off.
TEST(PushChannels, AnOlderFilesChannelIsTheFirst) {
    const PushChannels channels = parse_push_channels(
        file("[提醒设置]\r\n推送方式=钉钉\r\n推送地址=https://oapi.example/robot?t=1\r\n"
             "推送密钥=SEC\r\n"));
    EXPECT_EQ(channels[0].channel, PushChannel::dingtalk);
    EXPECT_EQ(channels[0].url, "https://oapi.example/robot?t=1");
    EXPECT_EQ(channels[0].secret, "SEC");
    EXPECT_FALSE(channels[0].events.has_value());
    EXPECT_FALSE(channels[0].daily_report);
    // Entries from index 1 on stay default.
    for (size_t i = 1; i < channels.size(); ++i)
        EXPECT_EQ(channels[i], PushChannelSettings{});
}

// [推送N] fills channels[N-1], and [推送1] replaces [提醒设置] for channel 0. [推送6] reaches none of the
// five entries checked, and the absent 推送2, 推送4 and 推送5 stay default.
TEST(PushChannels, SectionsOfTheirOwn) {
    const PushChannels channels = parse_push_channels(
        file("[提醒设置]\r\n推送方式=钉钉\r\n推送地址=https://old\r\n"
             "[推送1]\r\n推送方式=通用\r\n推送地址=https://one\r\n推送事件=coupon_gone\r\n"
             "[推送3]\r\n推送方式=飞书\r\n推送地址=https://three\r\n推送日报=1\r\n"
             "[推送6]\r\n推送方式=通用\r\n推送地址=https://six\r\n"));
    EXPECT_EQ(channels[0].channel, PushChannel::generic) << "推送1 wins over 提醒设置";
    EXPECT_EQ(channels[0].url, "https://one");
    EXPECT_EQ(channels[0].events, PushEvents(std::vector<AlertKind>{AlertKind::coupon_gone}));
    EXPECT_EQ(channels[1], PushChannelSettings{});
    EXPECT_EQ(channels[2].channel, PushChannel::feishu);
    EXPECT_TRUE(channels[2].daily_report);
    EXPECT_EQ(channels[3], PushChannelSettings{});
    EXPECT_EQ(channels[4], PushChannelSettings{});
}

// The written sections follow the untouched comment and [软件设置]. A channel with neither events nor
// a report goes only into [提醒设置], with an empty 推送密钥 line.
TEST(PushChannels, WritesKeepTheRestAndTheOlderSection) {
    const Text before = file("; 注释\r\n[软件设置]\r\n间隔=5\r\n");
    PushChannels channels;
    channels[0] = {PushChannel::wecom, "https://qy/k", "", {}, false};
    EXPECT_EQ(apply_push_channels(before, channels),
              before + file("[提醒设置]\r\n推送方式=企业微信\r\n推送地址=https://qy/k\r\n"
                            "推送密钥=\r\n"))
        << "one plain channel writes only what an older program reads";

    // Once channel 0 has the report, [推送1] adds just 推送事件= (empty, so read as unset) and 推送日报=1,
    // while its method and address stay in [提醒设置]. Channel 1 is written in full, 推送日报=0 included.
    channels[0].daily_report = true;
    channels[1] = {PushChannel::generic, "https://two", "", std::vector{AlertKind::coupon_low},
                   false};
    const Text written = apply_push_channels(before, channels);
    EXPECT_EQ(written,
              before + file("[提醒设置]\r\n推送方式=企业微信\r\n推送地址=https://qy/k\r\n"
                            "推送密钥=\r\n[推送1]\r\n推送事件=\r\n推送日报=1\r\n"
                            "[推送2]\r\n推送方式=通用\r\n推送地址=https://two\r\n推送密钥=\r\n"
                            "推送事件=coupon_low\r\n推送日报=0\r\n"));
    EXPECT_EQ(parse_push_channels(written), channels);

    // A channel taken away is written empty, so it stays away.
    channels[1] = {};
    const Text cleared = apply_push_channels(written, channels);
    EXPECT_EQ(parse_push_channels(cleared), channels);
    EXPECT_TRUE(settings_hold_secret(written)) << "a push address is private";
}

// An empty address holds nothing private, but a non-empty address or any secret does, in whichever
// [推送N] section it appears.
TEST(PushChannels, AnyChannelsAddressMakesTheFilePrivate) {
    EXPECT_FALSE(settings_hold_secret(file("[推送4]\r\n推送方式=通用\r\n推送地址=\r\n")));
    EXPECT_TRUE(settings_hold_secret(file("[推送4]\r\n推送方式=通用\r\n推送地址=https://x\r\n")));
    EXPECT_TRUE(settings_hold_secret(file("[推送5]\r\n推送密钥=SEC\r\n")));
}

}  // namespace
}  // namespace korvane
