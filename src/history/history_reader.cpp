// Queries of the history database.
#include "history/history_reader.h"

#include <string>

#include "history/history_schema.h"
#include "text/code_page.h"

namespace korvane {
namespace {

StoredCheck stored_check(const SqliteStatement& s) {
    StoredCheck c;
    c.checked_at = s.column_int(0);
    c.product_id = s.column_text(1);
    c.coupon_link = s.column_text(2);
    c.title = s.column_text(3);
    c.sales_now = s.column_text(4);
    c.sold = s.column_text(5);
    c.claimed_now = s.column_text(6);
    c.rate = s.column_text(7);
    c.state = s.column_text(8);
    const int64_t failed = s.column_int(9);
    c.item_failed = (failed & history_schema::kItemFailed) != 0;
    c.coupon_failed = (failed & history_schema::kCouponFailed) != 0;
    return c;
}

// A row's title and state repeat from check to check: convert each distinct text once.
class GbkCache {
  public:
    const Text& operator()(std::string_view utf8) {
        if (!valid_ || utf8 != utf8_) {
            utf8_.assign(utf8);
            gbk_ = gbk_from_utf8(utf8);
            valid_ = true;
        }
        return gbk_;
    }

  private:
    bool valid_ = false;
    std::string utf8_;
    Text gbk_;
};

}  // namespace

bool HistoryReader::fail() {
    error_ = db_.error();
    return false;
}

bool HistoryReader::open(const std::filesystem::path& file) {
    close();
    error_.clear();
    if (!db_.open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)) return fail();
    sqlite3_busy_timeout(db_.get(), 2000);
    const std::string select =
        std::string("SELECT ") + history_schema::kColumns + history_schema::kFrom;
    const std::string order = " ORDER BY c.checked_at, c.row_id, c.seq";
    const std::string by_row = select + " WHERE r.product_id = ?1 AND r.coupon_link = ?2" + order;
    const std::string by_product = select + " WHERE r.product_id = ?1" + order;
    const std::string all = select + order;
    if (!by_row_.prepare(db_, by_row.c_str()) || !by_product_.prepare(db_, by_product.c_str()) ||
        !all_.prepare(db_, all.c_str())) {
        fail();
        close();
        return false;
    }
    return true;
}

void HistoryReader::close() {
    by_row_.finalize();
    by_product_.finalize();
    all_.finalize();
    db_.close();
}

bool HistoryReader::row_history(const Text& product_id, const Text& coupon_link,
                                std::vector<HistoryRecord>& out) {
    out.clear();
    if (!by_row_.is_prepared()) return false;
    by_row_.bind(1, utf8_from_gbk(product_id));
    by_row_.bind(2, utf8_from_gbk(coupon_link));
    GbkCache title, state;
    int rc;
    while ((rc = by_row_.step()) == SQLITE_ROW) {
        const StoredCheck c = stored_check(by_row_);
        HistoryRecord r;
        r.checked_at = c.checked_at;
        r.product_id = product_id;
        r.coupon_link = coupon_link;
        r.title = title(c.title);
        r.sales_now = gbk_from_utf8(c.sales_now);
        r.sold = gbk_from_utf8(c.sold);
        r.claimed_now = gbk_from_utf8(c.claimed_now);
        r.rate = gbk_from_utf8(c.rate);
        r.state = state(c.state);
        r.item_failed = c.item_failed;
        r.coupon_failed = c.coupon_failed;
        out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) fail();
    by_row_.reset();
    if (rc != SQLITE_DONE) out.clear();
    return rc == SQLITE_DONE;
}

bool HistoryReader::visit(const std::optional<Text>& product_id,
                          const std::function<void(const StoredCheck&)>& visit) {
    SqliteStatement& query = product_id ? by_product_ : all_;
    if (!query.is_prepared()) return false;
    if (product_id) query.bind(1, utf8_from_gbk(*product_id));
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        visit(stored_check(query));
    if (rc != SQLITE_DONE) fail();
    query.reset();
    return rc == SQLITE_DONE;
}

}  // namespace korvane
