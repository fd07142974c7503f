// A row's identity: its product ID and coupon link. Rows have no other, so events, alerts and
// the history find a row by these wherever it stands now.
#pragma once

#include <string>

#include "text/text.h"

namespace korvane {

struct RowKey {
    Text product_id;
    Text coupon_link;
    bool empty() const { return product_id.empty() && coupon_link.empty(); }
    friend bool operator==(const RowKey&, const RowKey&) = default;
    friend auto operator<=>(const RowKey&, const RowKey&) = default;
};

}  // namespace korvane
