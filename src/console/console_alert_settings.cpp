// The console's view of the alert settings.
#include "console/console_alert_settings.h"

#include <nlohmann/json.hpp>

#include "alerts/mail_message.h"
#include "alerts/push_channels.h"
#include "pacing/time_window.h"
#include "text/code_page.h"

namespace korvane {

std::string address_host(std::string_view address) {
    const size_t scheme = address.find("://");
    if (scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
    address = address.substr(0, address.find_first_of("/?#"));
    const size_t login = address.rfind('@');
    if (login != std::string_view::npos) address.remove_prefix(login + 1);
    while (!address.empty() && (address.front() == ' ' || address.front() == '\t'))
        address.remove_prefix(1);
    while (!address.empty() && (address.back() == ' ' || address.back() == '\t'))
        address.remove_suffix(1);
    return std::string(address);
}

std::string alert_settings_json(const AlertSettings& s) {
    nlohmann::json out = {
        {"desktop", s.desktop},
        {"sound", s.sound},
        {"on_coupon_gone", s.on_coupon_gone},
        {"on_coupon_back", s.on_coupon_back},
        {"on_check_failed", s.on_check_failed},
        {"failure_threshold", s.failure_threshold},
        {"low_coupon_percent", s.low_coupon_percent},
        {"sales_surge_units", s.sales_surge_units},
        {"report_time",
         s.report_minute ? utf8_from_gbk(clock_minute_text(*s.report_minute)) : std::string()},
    };
    // Each slot's number is its index plus one, counted before slots of kind none are skipped. The
    // numbers therefore stay those of the settings even when there are gaps.
    nlohmann::json channels = nlohmann::json::array();
    for (size_t i = 0; i < s.channels.size(); ++i) {
        const PushChannelSettings& c = s.channels[i];
        if (c.channel == PushChannel::none) continue;
        const PushTarget target = push_target(c);
        // Null means the channel takes every event; a list names only the kinds it takes.
        nlohmann::json events = nullptr;
        if (c.events) {
            events = nlohmann::json::array();
            for (const AlertKind kind : *c.events)
                events.push_back(std::string(alert_kind_name(kind)));
        }
        // Only a count of recipients leaves the program. For mail, the recipient text is split
        // into its addresses; any other kind counts one when its recipient is set.
        size_t recipients = 0;
        if (c.channel == PushChannel::mail) {
            recipients = mail_recipients(target.recipient).size();
        } else if (!target.recipient.empty()) {
            recipients = 1;
        }
        channels.push_back({
            {"number", i + 1},
            {"kind", utf8_from_gbk(push_channel_name(c.channel))},
            {"server", address_host(target.url)},
            {"key_set", !target.secret.empty()},
            {"recipients", recipients},
            {"events", std::move(events)},
            {"daily_report", c.daily_report},
        });
    }
    out["channels"] = std::move(channels);
    // The replace handler turns bytes that are not valid UTF-8 into replacement characters instead
    // of throwing. The text ends in a newline.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace korvane
