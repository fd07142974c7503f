// The alert settings as the console shows them: the switches, the lines, the report's time
// and each push channel in use with its kind, events and server. No key, token, full address
// (a robot's address is its key), login or mail address ever leaves the program this way.
#pragma once

#include <string>

#include "alerts/alert_settings.h"

namespace korvane {

// {"desktop", "sound", "on_coupon_gone", "on_coupon_back", "on_check_failed",
//  "failure_threshold", "low_coupon_percent", "sales_surge_units", "report_time" ("22:00" or
//  ""), "channels": [{"number" 1…5, "kind", "server", "key_set", "recipients", "events" (null:
//  every event), "daily_report"}]}, channels whose kind is none left out.
std::string alert_settings_json(const AlertSettings& settings);

// The host (and port) of an address as typed, without its scheme, login, path or query;
// empty when there is none.
std::string address_host(std::string_view address);

}  // namespace korvane
