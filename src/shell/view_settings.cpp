// Reading and writing the remembered view.
#include "shell/view_settings.h"

#include <algorithm>

#include "shell/settings_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

const Text& window_key() {
    return gbk("窗口位置");
}
const Text& maximised_key() {
    return gbk("最大化");
}
const Text& widths_key() {
    return gbk("列宽");
}
const Text& order_key() {
    return gbk("列顺序");
}

// Comma-separated whole numbers, each optionally negative; nullopt for anything else.
std::optional<std::vector<int>> read_numbers(const Text& value) {
    std::vector<int> numbers;
    // Each item is trimmed before it is checked, so " -12, 5" reads as {-12, 5}; one bad item
    // rejects the whole value.
    for (const Text& item : text_split(value, ",")) {
        const Text t = text_trim(item);
        // A leading minus is stepped over for the digit check; a lone "-" or an empty item leaves
        // i at the end and is rejected on the next line.
        size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
        // Six digits at most keeps every number within ±999999, so text_to_int cannot overflow and
        // the range checks in parse_view_settings compare the real values.
        if (i == t.size() || t.size() - i > 6) return std::nullopt;
        for (; i < t.size(); ++i) {
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
        }
        numbers.push_back(text_to_int(t));
    }
    return numbers;
}

// Writes the form read_numbers takes: {10, -5} gives "10,-5". An empty vector gives empty text,
// which does not read back as widths or an order for a table that has columns, so their defaults
// hold.
Text write_numbers(const std::vector<int>& numbers) {
    Text out;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += ',';
        out += text_from_int(numbers[i]);
    }
    return out;
}

std::optional<Text> value_of(const Text& content, const Text& key) {
    return profile_get(content, view_settings_section(), key);
}

}  // namespace

const Text& view_settings_section() {
    return gbk("窗口布局");
}

ViewSettings parse_view_settings(const Text& content, int column_count) {
    ViewSettings settings;
    constexpr int kLargest = 100000;
    if (const auto value = value_of(content, window_key())) {
        const auto n = read_numbers(*value);
        // Exactly four numbers, x, y, width and height: "10,20,800,600" is taken, while
        // "10,20,0,600" or a fifth number leaves `window` empty.
        if (n && n->size() == 4 && (*n)[2] >= 1 && (*n)[3] >= 1 && (*n)[2] <= kLargest &&
            (*n)[3] <= kLargest && std::abs((*n)[0]) <= kLargest && std::abs((*n)[1]) <= kLargest) {
            settings.window = Rect{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
        }
    }
    // Only the value "1" means maximised; a missing key or any other text gives false.
    settings.maximised = value_of(content, maximised_key()).value_or("") == "1";
    if (const auto value = value_of(content, widths_key())) {
        const auto n = read_numbers(*value);
        // Widths are taken only as a whole: one per column and each from kMinColumnWidth to
        // kMaxColumnWidth, or none of them.
        if (n && static_cast<int>(n->size()) == column_count &&
            std::all_of(n->begin(), n->end(),
                        [](int w) { return w >= kMinColumnWidth && w <= kMaxColumnWidth; })) {
            settings.column_widths = *n;
        }
    }
    if (const auto value = value_of(content, order_key())) {
        const auto n = read_numbers(*value);
        if (n && static_cast<int>(n->size()) == column_count) {
            std::vector<int> sorted = *n;
            // A sorted copy equal to 0, 1, … column_count - 1 proves every column appears once:
            // {2,0,1} sorts to {0,1,2} and is taken, while {0,0,2} fails at place 1 and any
            // negative number fails at place 0.
            std::sort(sorted.begin(), sorted.end());
            bool every_column_once = true;
            for (int i = 0; i < column_count; ++i)
                every_column_once = every_column_once && sorted[i] == i;
            if (every_column_once) settings.column_order = *n;
        }
    }
    return settings;
}

std::vector<ProfileEntry> view_settings_entries(const ViewSettings& settings) {
    std::vector<ProfileEntry> entries;
    // The window line is written only when a place is known; with none, profile_set_all leaves any
    // earlier window line of the file as it was.
    if (settings.window) {
        const Rect& r = *settings.window;
        entries.push_back({window_key(), write_numbers({r.x, r.y, r.width, r.height})});
    }
    entries.push_back({maximised_key(), settings.maximised ? "1" : "0"});
    entries.push_back({widths_key(), write_numbers(settings.column_widths)});
    entries.push_back({order_key(), write_numbers(settings.column_order)});
    return entries;
}

ViewSettings read_view_settings(const std::filesystem::path& data_dir, int column_count) {
    const ProfileRead file = read_settings_file(data_dir);
    if (file.state != FileState::read) return {};
    return parse_view_settings(file.content, column_count);
}

FileResult write_view_settings(const std::filesystem::path& data_dir,
                               const ViewSettings& settings) {
    // All keys go through write_settings in one update, so they land together in one atomic
    // replacement of the file.
    return write_settings(data_dir, view_settings_section(), view_settings_entries(settings));
}

}  // namespace korvane
