// The alert settings over any settings file: reading what apply wrote gives the settings
// back, and every line that is not one of the section's keys is kept, in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/alert_settings.h"
#include "fuzz_check.h"
#include "shell/profile_file.h"
#include "text/code_page.h"

using namespace korvane;
using korvane::fuzz::hex;

namespace {

const char* const kKeys[] = {"桌面提醒", "声音提醒", "失效提醒",   "恢复提醒", "失败提醒",
                             "失败次数", "余券提醒", "销量激增",   "日报时间", "推送方式",
                             "推送地址", "推送密钥", "推送收件人", "推送账号", "推送发件人",
                             "推送事件", "推送日报"};

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// A line that names one of the section's keys before its "=" (or alone, as a key without a
// value), wherever it stands: apply may rewrite it.
bool names_a_key(std::string_view line) {
    std::string_view name = without_cr(line).substr(0, without_cr(line).find('='));
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return std::any_of(std::begin(kKeys), std::end(kKeys),
                       [&](const char* key) { return name == gbk(key); });
}

// What the settings read back as: the counts in range, no line breaks in the texts.
AlertSettings stored(AlertSettings s) {
    s.failure_threshold = std::clamp(s.failure_threshold, 1, kMaxFailureThreshold);
    s.low_coupon_percent = std::clamp(s.low_coupon_percent, 0, 100);
    s.sales_surge_units = std::clamp(s.sales_surge_units, 0, kMaxSalesSurge);
    for (PushChannelSettings& channel : s.channels) {
        for (Text* text :
             {&channel.url, &channel.secret, &channel.recipient, &channel.account, &channel.sender})
            std::erase_if(*text, [](char c) { return c == '\r' || c == '\n'; });
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    AlertSettings s;
    s.desktop = in.ConsumeBool();
    s.sound = in.ConsumeBool();
    s.on_coupon_gone = in.ConsumeBool();
    s.on_coupon_back = in.ConsumeBool();
    s.on_check_failed = in.ConsumeBool();
    s.failure_threshold = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, kMaxFailureThreshold)
                                           : in.ConsumeIntegral<int>();
    s.low_coupon_percent = in.ConsumeIntegralInRange(-5, 105);
    s.sales_surge_units = in.ConsumeIntegral<int>();
    if (in.ConsumeBool()) s.report_minute = in.ConsumeIntegralInRange(0, 24 * 60 - 1);
    // The first channel, which is also written to the section, and one of the others.
    for (const size_t i : {size_t{0}, in.ConsumeIntegralInRange<size_t>(1, kMaxPushChannels - 1)}) {
        PushChannelSettings& channel = s.channels[i];
        channel.channel = in.PickValueInArray(kPushChannels);
        channel.url = in.ConsumeRandomLengthString(64);
        channel.secret = in.ConsumeRandomLengthString(32);
        if (in.ConsumeBool()) channel.recipient = in.ConsumeRandomLengthString(16);
        if (in.ConsumeBool()) channel.account = in.ConsumeRandomLengthString(16);
        if (in.ConsumeBool()) channel.sender = in.ConsumeRandomLengthString(16);
        channel.daily_report = in.ConsumeBool();
        switch (in.ConsumeIntegralInRange(0, 2)) {
            case 1:
                channel.events = std::vector<AlertKind>{};  // the report only
                break;
            case 2:
                channel.events = {AlertKind::coupon_low, AlertKind::coupon_gone};
                break;
        }
    }
    const Text content = in.ConsumeRemainingBytesAsString();

    // Reading never fails on any content.
    const AlertSettings before = parse_alert_settings(content);
    FUZZ_CHECK(before.failure_threshold >= 1 && before.failure_threshold <= kMaxFailureThreshold);

    const Text applied = apply_alert_settings(content, s);
    const AlertSettings back = parse_alert_settings(applied);
    const PushChannelSettings& first = s.channels[0];
    FUZZ_CHECK_MSG(back == stored(s),
                   "url %s secret %s count %d in %s reads back url %s secret %s count %d\n",
                   hex(first.url).c_str(), hex(first.secret).c_str(), s.failure_threshold,
                   hex(content).c_str(), hex(back.channels[0].url).c_str(),
                   hex(back.channels[0].secret).c_str(), back.failure_threshold);
    // Applying the same settings again changes nothing.
    FUZZ_CHECK(apply_alert_settings(applied, s) == applied);

    // The other lines are all still there, in their order.
    const std::vector<std::string_view> out = lines_of(applied);
    size_t at = 0;
    for (const std::string_view line : lines_of(content)) {
        if (names_a_key(line)) continue;
        while (at < out.size() && without_cr(out[at]) != without_cr(line))
            ++at;
        FUZZ_CHECK_MSG(at < out.size(), "line %s of %s lost in %s\n", hex(line).c_str(),
                       hex(content).c_str(), hex(applied).c_str());
        ++at;
    }
    // And the other sections read as they did.
    for (const char* other : {"软件设置", "窗口布局"}) {
        FUZZ_CHECK(profile_get(applied, gbk(other), gbk("间隔")) ==
                   profile_get(content, gbk(other), gbk("间隔")));
    }
    return 0;
}
