// Coupon state changes read from a row's history, failed checks in between included.
#include "history/coupon_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/code_page.h"

namespace korvane {
namespace {

// One letter per check: v valid, g gone, f 检测失败, c coupon page unreadable (the state
// cell still says valid), u 未检测.
std::vector<HistoryRecord> history_of(const std::string& states) {
    std::vector<HistoryRecord> out;
    for (size_t i = 0; i < states.size(); ++i) {
        HistoryRecord r;
        r.checked_at = 1000 + static_cast<int64_t>(i) * 60;
        switch (states[i]) {
            case 'v':
                r.state = gbk("状态正常");
                break;
            case 'g':
                r.state = gbk("优惠券不存在,或领光");
                break;
            case 'f':
                r.state = gbk("检测失败");
                break;
            case 'c':
                r.state = gbk("状态正常");
                r.coupon_failed = true;
                break;
            default:
                r.state = gbk("未检测");
        }
        out.push_back(r);
    }
    return out;
}

// The changes as "g3 v5": kind and index of each.
std::string changes_of(const std::string& states) {
    std::string out;
    for (const CouponChange& c : coupon_changes(history_of(states))) {
        if (!out.empty()) out += ' ';
        out += (c.gone ? 'g' : 'v') + std::to_string(c.index);
        EXPECT_EQ(c.checked_at, 1000 + static_cast<int64_t>(c.index) * 60);
    }
    return out;
}

TEST(CouponChanges, BetweenConsecutiveReadings) {
    const struct {
        const char* states;
        const char* changes;
    } cases[] = {
        // A first reading that finds the coupon gone is a change; a first valid one is not.
        {"", ""},         {"g", "g0"},          {"vvv", ""},    {"vvgg", "g2"},
        {"ggv", "g0 v2"}, {"vgvg", "g1 v2 g3"}, {"gfg", "g0"},  {"gffv", "g0 v3"},
        {"vfg", "g2"},    {"gcv", "g0 v2"},     {"fffg", "g3"}, {"uvgu", "g2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.states);
        EXPECT_EQ(changes_of(c.states), c.changes);
    }
}

}  // namespace
}  // namespace korvane
