// Reading and writing the push channels' sections.
#include "alerts/push_channels.h"

#include <algorithm>
#include <string>

#include "shell/profile_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

const Text& alert_section() {
    return gbk("提醒设置");
}

// Converts to UTF-8 first, then drops only ASCII blanks at both ends. Blanks inside are kept.
std::string trimmed_utf8(const Text& text) {
    std::string out = utf8_from_gbk(text);
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!out.empty() && space(out.back()))
        out.pop_back();
    size_t front = 0;
    while (front < out.size() && space(out[front]))
        ++front;
    return out.substr(front);
}

// Channel keys of one section; nothing when the section does not name a channel kind.
bool read_channel(const Text& content, const Text& section, PushChannelSettings& out) {
    // Only a missing 推送方式 key returns false. An unknown or empty kind still returns true with
    // channel none, which keeps channel 1 from falling back to 提醒设置. Absent keys become empty.
    const std::optional<Text> kind = profile_get(content, section, gbk("推送方式"));
    if (!kind) return false;
    out.channel = push_channel_from_name(text_trim(*kind)).value_or(PushChannel::none);
    out.url = profile_get(content, section, gbk("推送地址")).value_or(Text{});
    out.secret = profile_get(content, section, gbk("推送密钥")).value_or(Text{});
    out.recipient = profile_get(content, section, gbk("推送收件人")).value_or(Text{});
    out.account = profile_get(content, section, gbk("推送账号")).value_or(Text{});
    out.sender = profile_get(content, section, gbk("推送发件人")).value_or(Text{});
    return true;
}

}  // namespace

// The daily report ignores events entirely. For other kinds, nullopt events take every kind and an
// empty list takes none.
bool PushChannelSettings::takes(AlertKind kind) const {
    if (kind == AlertKind::daily_report) return daily_report;
    return !events || std::find(events->begin(), events->end(), kind) != events->end();
}

// Index 0 gives "推送1".
Text push_section(int index) {
    return gbk("推送") + text_from_int(index + 1);
}

PushEvents parse_push_events(const Text& text) {
    // Separators to one: the full-width comma, the enumeration comma and the full-width
    // semicolon are two GBK bytes each.
    std::string plain = utf8_from_gbk(text);
    // Done on the UTF-8 text: each multi-byte separator, the full-width bar included, becomes one
    // space.
    for (const char* wide : {"，", "、", "；", "｜"}) {
        for (size_t at; (at = plain.find(wide)) != std::string::npos;)
            plain.replace(at, std::string_view(wide).size(), " ");
    }
    std::vector<AlertKind> out;
    bool none = false;
    size_t at = 0;
    while (at < plain.size()) {
        // Runs of separators give empty names, which match nothing.
        const size_t end = plain.find_first_of(" \t,;|", at);
        const std::string name = plain.substr(at, end == std::string::npos ? end : end - at);
        // "无" or "none" matters only when no known name is found. The result is then an empty list
        // (no event kinds) instead of nullopt.
        none = none || name == "无" || name == "none";
        for (const AlertKind kind : kPushEventKinds) {
            // A name given twice is kept once, at its first place.
            if (name == alert_kind_name(kind) &&
                std::find(out.begin(), out.end(), kind) == out.end()) {
                out.push_back(kind);
            }
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // An empty text or only unknown names gives nullopt, meaning every kind. "无" gives an empty
    // list.
    if (out.empty() && !none) return std::nullopt;
    return out;
}

Text push_events_text(const PushEvents& events) {
    // nullopt writes an empty value and an empty list writes "无", and both read back the same
    // through parse_push_events. Names are joined by single spaces.
    if (!events) return {};
    if (events->empty()) return gbk("无");
    Text out;
    for (const AlertKind kind : *events) {
        if (!out.empty()) out += ' ';
        out += std::string(alert_kind_name(kind));
    }
    return out;
}

PushChannels parse_push_channels(const Text& content) {
    PushChannels channels;
    for (int i = 0; i < kMaxPushChannels; ++i) {
        PushChannelSettings& c = channels[static_cast<size_t>(i)];
        const Text section = push_section(i);
        // The first channel of an older file lives in 提醒设置.
        if (!read_channel(content, section, c) && i == 0) read_channel(content, alert_section(), c);
        c.events = parse_push_events(profile_get(content, section, gbk("推送事件")).value_or(""));
        // True only when the value is exactly "1". A missing key or any other text is false.
        c.daily_report = profile_get(content, section, gbk("推送日报")) == Text("1");
    }
    return channels;
}

Text apply_push_channels(const Text& content, const PushChannels& channels) {
    // Reads the incoming content, not the text being built, so "already there" means before this
    // call.
    const auto has = [&](const Text& section, const char* key) {
        return profile_get(content, section, gbk(key)).has_value();
    };
    // The keys of Telegram and mail only where they are used or were already: most
    // channels have none.
    const auto where = [&](const PushChannelSettings& c, const Text& section) {
        std::vector<ProfileEntry> entries{
            {gbk("推送方式"), push_channel_name(c.channel)},
            {gbk("推送地址"), profile_stored_value(c.url)},
            {gbk("推送密钥"), profile_stored_value(c.secret)},
        };
        for (const auto& [key, value] :
             {std::pair<const char*, const Text*>{"推送收件人", &c.recipient},
              {"推送账号", &c.account},
              {"推送发件人", &c.sender}}) {
            // Recipient, account and sender get a line only when set or already present in that
            // section. Kind, address and secret always do.
            if (!value->empty() || has(section, key))
                entries.push_back({gbk(key), profile_stored_value(*value)});
        }
        return entries;
    };
    // The first channel's kind, address and secret stay in 提醒设置, where every version of
    // the program reads them; 推送1 holds them too only when it held them already.
    Text out = profile_set_all(content, alert_section(), where(channels[0], alert_section()));
    for (int i = 0; i < kMaxPushChannels; ++i) {
        const PushChannelSettings& c = channels[static_cast<size_t>(i)];
        const Text section = push_section(i);
        std::vector<ProfileEntry> entries;
        // Channels 2 to 5 are written when they differ from the default or their section already
        // names a kind. Channel 1's kind goes into [推送1] only when that section had one. A default
        // channel 3 in a file without [推送3] adds nothing.
        if (i > 0 ? !(c == PushChannelSettings{}) || has(section, "推送方式")
                  : has(section, "推送方式")) {
            entries = where(c, section);
        }
        // Events and the daily report go out with the rest of a section, or alone when set or
        // already present. So channel 1's event list lands in [推送1] even when its kind does not.
        if (c.events || c.daily_report || has(section, "推送事件") || has(section, "推送日报") ||
            !entries.empty()) {
            entries.push_back({gbk("推送事件"), push_events_text(c.events)});
            entries.push_back({gbk("推送日报"), c.daily_report ? "1" : "0"});
        }
        // Sections with nothing to write are left untouched, not removed.
        if (!entries.empty()) out = profile_set_all(out, section, entries);
    }
    return out;
}

PushTarget push_target(const PushChannelSettings& settings) {
    PushTarget target;
    target.channel = settings.channel;
    // Each text is converted to UTF-8 and trimmed the same way. The channel is copied unchanged.
    target.url = trimmed_utf8(settings.url);
    target.secret = trimmed_utf8(settings.secret);
    target.recipient = trimmed_utf8(settings.recipient);
    target.account = trimmed_utf8(settings.account);
    target.sender = trimmed_utf8(settings.sender);
    return target;
}

}  // namespace korvane
