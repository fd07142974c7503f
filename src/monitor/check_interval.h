// The check interval: whole minutes from 1 to 1440. The window's box, the settings file, the
// command line and the monitor's pause between passes all read it by this one rule, so no
// text can make the monitor check back to back.
#pragma once

#include <optional>
#include <string_view>

namespace korvane {

constexpr int kMinIntervalMinutes = 1;
constexpr int kMaxIntervalMinutes = 1440;
constexpr int kDefaultIntervalMinutes = 10;

// The minutes `text` names: digits only (spaces around them aside), from 1 to 1440; nullopt
// for anything else ("", "abc", "0.5", "-3", "0", "1441").
std::optional<int> parse_interval_minutes(std::string_view text);

// The minutes `text` names, or the default when it names none.
int interval_minutes_or_default(std::string_view text);

}  // namespace korvane
