// The layout table of the main window and the rule that places its controls.
#include "app/window_layout.h"

#include <cstring>
#include <unordered_map>

namespace korvane {
namespace {

// The half of a gain in width that goes to the add form's column: the other half goes to
// the status frame. A loss is taken from the status frame alone.
constexpr EdgeShare kHalfOfAGain{0.5, 0};
constexpr EdgeShare kHalf{0.5, 0.5};

constexpr Anchors kFixed{kStays, kStays, kStays, kStays};
constexpr Anchors kStretched{kStays, kFollows, kStays, kFollows};
constexpr Anchors kWider{kStays, kFollows, kStays, kStays};
constexpr Anchors kAtRight{kFollows, kFollows, kStays, kStays};
constexpr Anchors kLeftColumn{kStays, kHalfOfAGain, kFollows, kFollows};
constexpr Anchors kMiddleColumn{kHalfOfAGain, kHalfOfAGain, kFollows, kFollows};
constexpr Anchors kRightColumn{kHalfOfAGain, kFollows, kFollows, kFollows};
constexpr Anchors kFirstHalf{kStays, kHalf, kStays, kStays};
constexpr Anchors kSecondHalfStart{kHalf, kHalf, kStays, kStays};
constexpr Anchors kSecondHalf{kHalf, kFollows, kStays, kStays};

struct Placed {
    const char* name;
    const char* parent;  // nullptr: the window
    Rect rect;           // in the parent, at the default size
    Anchors anchors;
};

// Parents before their children.
const std::vector<Placed>& layout_table() {
    static const std::vector<Placed> table = {
        {"检测表", nullptr, {4, 5, 1020, 411}, kStretched},

        {"分组框2", nullptr, {6, 423, 338, 96}, kLeftColumn},
        {"按钮2", "分组框2", {9, 21, 72, 24}, kFixed},
        {"按钮3", "分组框2", {9, 59, 72, 24}, kFixed},
        {"分组框3", "分组框2", {89, 23, 112, 56}, kFixed},
        {"透明标签4", "分组框3", {8, 16, 96, 24}, kFixed},
        {"透明标签5", "分组框2", {208, 20, 80, 16}, kFixed},
        {"编辑框4", "分组框2", {224, 40, 40, 24}, kFixed},
        {"透明标签6", "分组框2", {212, 69, 69, 16}, kFixed},

        {"分组框1", nullptr, {6, 521, 338, 96}, kLeftColumn},
        {"透明标签1", "分组框1", {14, 24, 48, 16}, kFixed},
        {"编辑框1", "分组框1", {70, 22, 84, 24}, kFirstHalf},
        {"透明标签2", "分组框1", {8, 64, 52, 16}, kFixed},
        {"编辑框2", "分组框1", {70, 61, 84, 24}, kFirstHalf},
        {"透明标签7", "分组框1", {163, 24, 57, 16}, kSecondHalfStart},
        {"编辑框5", "分组框1", {222, 21, 68, 24}, kSecondHalf},
        {"透明标签3", "分组框1", {162, 61, 56, 16}, kSecondHalfStart},
        {"编辑框3", "分组框1", {222, 58, 68, 24}, kSecondHalf},
        {"按钮1", "分组框1", {295, 24, 35, 48}, kAtRight},

        {"分组框4", nullptr, {348, 424, 268, 189}, kMiddleColumn},
        {"按钮4", "分组框4", {8, 23, 252, 33}, kFixed},
        {"透明标签9", "分组框4", {11, 61, 248, 24}, kFixed},
        {"按钮5", "分组框4", {8, 90, 252, 33}, kFixed},
        {"透明标签8", "分组框4", {10, 133, 250, 54}, kFixed},
        {"编辑框6", "分组框4", {7, 17, 5, 7}, kFixed},

        {"外形框12", nullptr, {617, 426, 413, 181}, kRightColumn},
        {"横幅条", "外形框12", {3, 2, 407, 22}, kWider},
        {"标签6", "横幅条", {1, 1, 405, 20}, kWider},
        {"状态面板", "外形框12", {3, 26, 408, 150}, kWider},

        // Below the panels: the busy strip of a running add under the two add groups, the
        // search and state filter under the status frame.
        {"忙碌条", nullptr, {6, 625, 610, 30}, {kStays, kHalfOfAGain, kFollows, kFollows}},
        {"忙碌提示", "忙碌条", {8, 4, 508, 22}, kWider},
        {"取消按钮", "忙碌条", {520, 3, 84, 24}, kAtRight},
        {"筛选条", nullptr, {617, 625, 413, 30}, kRightColumn},
        {"查找标签", "筛选条", {4, 7, 34, 16}, kFixed},
        {"搜索框", "筛选条", {40, 3, 210, 24}, kWider},
        {"状态筛选", "筛选条", {254, 3, 155, 24}, kAtRight},
    };
    return table;
}

const Placed* find_placed(const char* name) {
    static const std::unordered_map<std::string, const Placed*> by_name = [] {
        std::unordered_map<std::string, const Placed*> map;
        for (const Placed& p : layout_table())
            map.emplace(p.name, &p);
        return map;
    }();
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

QSize default_size_of(const char* parent) {
    if (!parent) return {kDefaultWindowRect.width, kDefaultWindowRect.height};
    const Placed* p = find_placed(parent);
    return p ? QSize(p->rect.width, p->rect.height) : QSize();
}

}  // namespace

QRect default_place(const char* name) {
    const Placed* p = find_placed(name);
    if (!p) return {};
    return {p->rect.x, p->rect.y, p->rect.width, p->rect.height};
}

QSize minimum_window_size() {
    // The table keeps room for a few rows; the status frame and the filter keep 330 pixels.
    constexpr int kStatusMinWidth = 330;
    constexpr int kTableMinHeight = 120;
    const Placed* status = find_placed("外形框12");
    const Placed* table = find_placed("检测表");
    return {kDefaultWindowRect.width - (status->rect.width - kStatusMinWidth),
            kDefaultWindowRect.height - (table->rect.height - kTableMinHeight)};
}

void lay_out(QWidget* window) {
    for (const Placed& p : layout_table()) {
        QWidget* parent =
            p.parent ? window->findChild<QWidget*>(QString::fromUtf8(p.parent)) : window;
        if (!parent) continue;
        QWidget* widget =
            parent->findChild<QWidget*>(QString::fromUtf8(p.name), Qt::FindDirectChildrenOnly);
        if (!widget) continue;
        const QSize base = default_size_of(p.parent);
        const Rect r = follow(p.rect, p.anchors, parent->width() - base.width(),
                              parent->height() - base.height());
        widget->setGeometry(r.x, r.y, r.width, r.height);
    }
}

}  // namespace korvane
