/*
 * Keeps one process-wide set of marketplace hosts. It starts from build-time defaults, each
 * replaced by its environment variable when that variable is set and not empty. The set is built
 * once, on the first call to market_hosts or set_market_hosts, and set_market_hosts replaces it as
 * a whole.
 */
#include "probes/hosts.h"

#include <cstdlib>

namespace korvane {
namespace {

std::string from_environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so MARKET_SHOP_HOST= keeps the default.
    return (value != nullptr && *value != '\0') ? value : fallback;
}

}  // namespace

MarketHosts default_market_hosts() {
    return {KM_DEFAULT_ITEM_DETAIL_HOST, KM_DEFAULT_SHOP_HOST,        KM_DEFAULT_ITEM_HOST,
            KM_DEFAULT_CLICK_HOST,       KM_DEFAULT_COUPON_SITE_HOST, KM_DEFAULT_H5_HOST};
}

MarketHosts market_hosts_from_environment() {
    const MarketHosts d = default_market_hosts();
    return MarketHosts{from_environment("MARKET_ITEM_DETAIL_HOST", d.item_detail.c_str()),
                       from_environment("MARKET_SHOP_HOST", d.shop.c_str()),
                       from_environment("MARKET_ITEM_HOST", d.item.c_str()),
                       from_environment("MARKET_CLICK_HOST", d.click.c_str()),
                       from_environment("MARKET_COUPON_SITE_HOST", d.coupon_site.c_str()),
                       from_environment("MARKET_H5_HOST", d.h5.c_str())};
}

static MarketHosts& current_hosts() {
    // The environment is read only on the first call; later changes to it are not seen.
    static MarketHosts hosts = market_hosts_from_environment();
    return hosts;
}

const MarketHosts& market_hosts() {
    return current_hosts();
}

void set_market_hosts(const MarketHosts& hosts) {
    // Replaces the one shared object in place, so references obtained from market_hosts see the
    // new values.
    current_hosts() = hosts;
}

}  // namespace korvane
