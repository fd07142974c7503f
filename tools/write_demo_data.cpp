// write-demo-data: a data directory for the demo — a list file of a few products whose coupons
// live on the simulated marketplace (some run out within a minute, some never) and a settings
// file with an interval of 1 minute, and promotion texts to copy for the one-click buttons.
// Links use the MARKET_* hosts, so export them first. --rows and --markup-title make larger
// lists and a title that holds markup, for the web console's tests and benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "demo_promotions.h"
#include "files/file_io.h"
#include "market_model.h"
#include "probes/endpoints.h"
#include "probes/hosts.h"
#include "shell/settings_file.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

namespace {

using namespace korvane;

struct DemoRow {
    const char* qq;
    const char* title;  // UTF-8
    const char* product_id;
    const char* activity_id;
    const char* seller_id;
};

// Coupons that run out (20, 30, 45 s after their first check) alternate with lasting ones.
constexpr DemoRow kRows[] = {
    {"10001", "夏季纯棉短袖T恤", "600000000101", "9100020", "3300001"},
    {"10002", "加厚保温杯大容量", "600000000102", "9200000", "3300002"},
    {"10003", "无线蓝牙耳机降噪", "600000000103", "9100030", "3300003"},
    {"10004", "儿童益智积木套装", "600000000104", "9300000", "3300004"},
    {"10005", "家用多功能料理机", "600000000105", "9100045", "3300005"},
    {"10006", "真丝眼罩助眠遮光", "600000000106", "9400000", "3300006"},
};

// A title that a page showing it as markup would run or break on.
constexpr const char* kMarkupTitle =
    "<script>alert(\"title\")</script>\"><img src=x onerror=alert(1)>";

// What an add at the marketplace's first second would have stored.
WatchEntry entry_for(const DemoRow& r) {
    const std::string sales = std::to_string(sim::item_sales(r.product_id, 0));
    const sim::CouponState coupon = sim::coupon_state(r.activity_id, 0);
    WatchEntry e;
    e.cells[kColQq] = r.qq;
    e.cells[kColTitle] = gbk_from_utf8(r.title);  // not gbk(): it keeps one text per pointer
    e.cells[kColProductId] = r.product_id;
    e.cells[kColSalesAtAdd] = sales;
    e.cells[kColSalesNow] = sales;
    e.cells[kColSold] = Text(1, '0');
    e.cells[kColCouponLink] = coupon_page_url(r.activity_id, r.seller_id);
    e.cells[kColCouponTotal] = std::to_string(coupon.total);
    e.cells[kColClaimedAtAdd] = std::to_string(coupon.claimed);
    e.cells[kColClaimedNow] = std::to_string(coupon.claimed);
    e.cells[kColState] = gbk("未检测");
    e.cells[kColCheckTime] = text_from_datetime(now_local());
    return e;
}

// The generated rows past the six: their IDs, and coupons that mostly last, every seventh
// running out a minute or more after its first check.
std::vector<WatchEntry> generated_rows(int count) {
    std::vector<WatchEntry> rows;
    for (int i = 0; i < count; ++i) {
        const std::string product = std::to_string(600000010000LL + i);
        const long long activity = 8000000LL + 1000LL * i + (i % 7 == 6 ? 60 + (i % 5) * 30 : 0);
        const std::string activity_id = std::to_string(activity);
        const std::string seller = std::to_string(3400000 + i);
        const std::string qq = std::to_string(20000 + i);
        const std::string title = "演示商品" + std::to_string(i + 1) + "号 家居日用";
        rows.push_back(entry_for(
            {qq.c_str(), title.c_str(), product.c_str(), activity_id.c_str(), seller.c_str()}));
    }
    return rows;
}

void usage() {
    std::fprintf(stderr,
                 "usage: write-demo-data --data-dir DIR [--rows N] [--markup-title]\n"
                 "  --rows N          N rows in all (at least the six demo rows)\n"
                 "  --markup-title    one more row whose title holds HTML markup\n");
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir_arg = nullptr;
    long rows_wanted = 0;
    bool markup_title = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data-dir") == 0 && i + 1 < argc) {
            dir_arg = argv[++i];
        } else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
            char* end = nullptr;
            rows_wanted = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || rows_wanted < 0 || rows_wanted > 1000000) {
                usage();
                return 2;
            }
        } else if (std::strcmp(argv[i], "--markup-title") == 0) {
            markup_title = true;
        } else {
            usage();
            return 2;
        }
    }
    if (!dir_arg) {
        usage();
        return 2;
    }
    const std::filesystem::path dir = dir_arg;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "write-demo-data: cannot create %s\n", dir_arg);
        return 1;
    }
    MemoryWatchTable table;
    for (const DemoRow& r : kRows) {
        WatchEntry e = entry_for(r);
        e.cells[kColNumber] = std::to_string(table.row_count() + 1);
        table.append_rows({e});
    }
    if (markup_title) {
        WatchEntry e = entry_for({"10099", kMarkupTitle, "600000000199", "9700000", "3300019"});
        e.cells[kColNumber] = std::to_string(table.row_count() + 1);
        table.append_rows({e});
    }
    const long extra = rows_wanted - table.row_count();
    if (extra > 0) {
        std::vector<WatchEntry> rows = generated_rows(static_cast<int>(extra));
        const int first = table.row_count() + 1;
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].cells[kColNumber] = std::to_string(first + static_cast<int>(i));
        table.append_rows(std::move(rows));
    }
    if (!save_list_file(table, dir / kListFileName) || !write_interval_setting(dir, "1")) {
        std::fprintf(stderr, "write-demo-data: cannot write into %s\n", dir_arg);
        return 1;
    }
    // Texts to copy for the one-click buttons, one file each.
    int n = 0;
    for (const std::string& text : sim::demo_promotion_texts(market_hosts())) {
        const std::filesystem::path file =
            dir / (std::filesystem::path(u8"推广文案-").native() + std::to_string(++n) + ".txt");
        if (!write_file_atomically(file, text)) {
            std::fprintf(stderr, "write-demo-data: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    std::printf("write-demo-data: %d rows in %s (coupons on %s), interval 1 minute\n",
                table.row_count(), (dir / kListFileName).c_str(), market_hosts().shop.c_str());
    for (const DemoRow& r : kRows) {
        const long long life = sim::coupon_lifetime(r.activity_id);
        if (life == 0) {
            std::printf("  %s  coupon %s never runs out\n", r.product_id, r.activity_id);
        } else {
            std::printf("  %s  coupon %s runs out %llds after its first check\n", r.product_id,
                        r.activity_id, life);
        }
    }
    return 0;
}
