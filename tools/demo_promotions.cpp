#include "demo_promotions.h"

namespace korvane::sim {

std::vector<std::string> demo_promotion_texts(const MarketHosts& hosts) {
    const std::string coupon = "http://" + hosts.shop + "/shop/coupon.htm?";
    return {
        "【今日爆款】 便携榨汁杯 USB充电\n"
        "原价89元,券后49元\n"
        "商品: http://" +
            hosts.item +
            "/item.htm?id=600000000201&spm=demo\n"
            "领券: " +
            coupon + "activityId=9500000&sellerId=3300011\n",

        "【限时】 花草茶组合 独立包装\n"
        "\n"
        "券后19.9元包邮\n"
        "下单: http://" +
            hosts.click +
            "/t?e=demotea\n"
            "领券: " +
            coupon + "sellerId=3300012&activityId=9600000\n",
    };
}

}  // namespace korvane::sim
