// The push channels of the alert settings: up to five, each in a section of its own of 配置.ini
// ([推送1] … [推送5]) with where it goes, which events it takes and whether it takes the daily
// report. A file that names its channel only in [提醒设置] (推送方式, 推送地址, 推送密钥) has
// it as the first channel. Pure text functions.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "alerts/alert_event.h"
#include "alerts/push_message.h"
#include "text/text.h"

namespace korvane {

constexpr int kMaxPushChannels = 5;

// The kinds a channel may take by 推送事件, in the order the dialog shows them; the daily
// report goes by 推送日报 instead.
inline constexpr AlertKind kPushEventKinds[] = {
    AlertKind::coupon_gone, AlertKind::coupon_back, AlertKind::check_failed, AlertKind::coupon_low,
    AlertKind::sales_surge, AlertKind::throttled,   AlertKind::throttle_over};

// The kinds a channel takes: nullopt for every kind, also those of later versions.
using PushEvents = std::optional<std::vector<AlertKind>>;

struct PushChannelSettings {
    // Most channels are a kind, an address and a secret, with their events; the rest is set
    // by name.
    PushChannelSettings(PushChannel kind = PushChannel::none, Text address = {}, Text key = {},
                        PushEvents kinds = std::nullopt, bool report = false)
        : channel(kind),
          url(std::move(address)),
          secret(std::move(key)),
          events(std::move(kinds)),
          daily_report(report) {}

    PushChannel channel = PushChannel::none;  // 推送方式
    Text url;                                 // 推送地址
    Text secret;                              // 推送密钥
    PushEvents events;                        // 推送事件

    bool daily_report = false;  // 推送日报
    Text recipient;             // 推送收件人: Telegram's chat ID, mail's To
    Text account;               // 推送账号: the mail server's login
    Text sender;                // 推送发件人: mail's From

    // The daily report by daily_report; any other kind by events.
    bool takes(AlertKind kind) const;
    bool operator==(const PushChannelSettings&) const = default;
};

using PushChannels = std::array<PushChannelSettings, kMaxPushChannels>;

// "推送1" … "推送5" for 0 … 4 (system text).
Text push_section(int index);

// 推送事件 as written: event names (alert_kind_name) separated by spaces, commas (also the
// full-width and enumeration commas), semicolons or '|', or "无" for none (a channel for
// the daily report only). Unknown names are dropped; none known means every kind.
PushEvents parse_push_events(const Text& text);
Text push_events_text(const PushEvents& events);

// Missing or unreadable values take their defaults; see the file comment for channel 1.
PushChannels parse_push_channels(const Text& content);
// `content` with every channel's section set, and the first channel also in [提醒设置], so
// that a program that reads only that section pushes to it as before. Every other line is
// kept. A channel that is none and empty removes nothing: its keys are written empty.
Text apply_push_channels(const Text& content, const PushChannels& channels);

// Address, secret, recipient, account and sender in UTF-8, spaces around them trimmed.
PushTarget push_target(const PushChannelSettings& settings);

}  // namespace korvane
