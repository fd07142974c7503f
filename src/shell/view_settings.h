// The remembered view of the main window: its place and size, whether it was maximised, and
// the watch table's column widths and order. Kept in section 窗口布局 of 配置.ini; every other
// line of the file stays as it is.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "files/file_result.h"
#include "shell/profile_file.h"
#include "shell/window_geometry.h"
#include "text/text.h"

namespace korvane {

struct ViewSettings {
    std::optional<Rect> window;  // the inner rectangle of the normal (not maximised) window
    bool maximised = false;
    std::vector<int> column_widths;  // one per column, or empty: the default widths
    std::vector<int> column_order;   // the column shown at each place, or empty: table order
    friend bool operator==(const ViewSettings&, const ViewSettings&) = default;
};

// Widths a column may be given: narrower ones could no longer be taken hold of.
constexpr int kMinColumnWidth = 8;
constexpr int kMaxColumnWidth = 4000;

const Text& view_settings_section();

// A value that does not read as a whole, sensible setting is left out (its default holds):
// a place with a size below 1 or above 100,000 pixels, widths or an order that are not one
// per column, a width out of range, an order that is not every column once.
ViewSettings parse_view_settings(const Text& content, int column_count);
std::vector<ProfileEntry> view_settings_entries(const ViewSettings& settings);

// Defaults when the file is missing or unreadable.
ViewSettings read_view_settings(const std::filesystem::path& data_dir, int column_count);
// Fails without touching the file when it exists but cannot be read.
FileResult write_view_settings(const std::filesystem::path& data_dir, const ViewSettings& settings);

}  // namespace korvane
