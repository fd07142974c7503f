// The window's console setting in 配置.ini, section 网页控制台: whether the window serves
// the console (启用, 1 or 0, off when absent) and where (监听地址, "[ADDR:]PORT").
#pragma once

#include <filesystem>
#include <string>

#include "console/serve_address.h"
#include "files/file_result.h"

namespace korvane {

inline constexpr const char* kConsoleEnabledKey = "启用";
inline constexpr const char* kConsoleAddressKey = "监听地址";
inline constexpr const char* kDefaultConsoleAddress = "127.0.0.1:8080";

struct ConsoleSettings {
    bool enabled = false;
    std::string address = kDefaultConsoleAddress;  // UTF-8, as typed
};

// Defaults for what is missing; an address the file holds is kept as written even when it is
// not one (starting the console then says so).
ConsoleSettings read_console_settings(const std::filesystem::path& data_dir);
// Both keys in one write; every other line is kept.
FileResult write_console_settings(const std::filesystem::path& data_dir,
                                  const ConsoleSettings& settings);

}  // namespace korvane
