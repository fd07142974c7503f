// Promotion texts for the demo, as a marketer would copy them from a chat group: a title, a
// price line, a product link (a plain item link, or a short link of the click service) and a
// coupon link, all on the simulated marketplace's hosts.
#pragma once

#include <string>
#include <vector>

#include "probes/hosts.h"

namespace korvane::sim {

// UTF-8, lines ending in "\n" as text copied on Linux does.
std::vector<std::string> demo_promotion_texts(const MarketHosts& hosts);

}  // namespace korvane::sim
