// The console's API over loopback, on a real table, controller and history: who may call it,
// what each route answers, its errors, and the live events of a pass.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "console/console_rows.h"
#include "console_fixture.h"
#include "monitor/monitor_run.h"
#include "probes/endpoints.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/row_states.h"

namespace korvane::test {
namespace {

using namespace std::chrono_literals;
using ConsoleApiTest = ConsoleFixture;

// Builds the key the API uses for the row added_row makes, from its product id and coupon link
// cells; the row does not have to be in the table.
std::string key_of(const std::string& activity) {
    const WatchEntry row = added_row(activity);
    return console_row_key({row.cells[kColProductId], row.cells[kColCouponLink]});
}

std::string cookie_from(const HttpAnswer& answer) {
    // Only name=value is kept, everything before the first ';', so it can be sent back as a Cookie
    // header. Without a ';', find returns npos and the whole header is kept.
    const std::string set = answer.header("set-cookie");
    return set.substr(0, set.find(';'));
}

// Each route is tried with no credentials and with the token plus one extra character. Both get
// 401, the unknown route included, so a caller without a token cannot tell which routes exist.
TEST_F(ConsoleApiTest, EveryRouteButThePageNeedsTheToken) {
    table_.append_rows({added_row("1")});
    const struct {
        const char* method;
        std::string path;
    } routes[] = {
        {"GET", "/api/status"},
        {"GET", "/api/rows"},
        {"POST", "/api/rows"},
        {"DELETE", "/api/rows/" + key_of("1")},
        {"GET", "/api/rows/" + key_of("1") + "/history"},
        {"GET", "/api/events"},
        {"GET", "/api/export.csv"},
        {"GET", "/api/history.csv?product=601"},
        {"GET", "/api/no-such-route"},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.path);
        const HttpAnswer none = http_call({route.method, url(route.path), {}, "{}"});
        EXPECT_EQ(none.status, 401);
        EXPECT_FALSE(json_of(none).value("error", "").empty());
        const HttpAnswer wrong = http_call(
            {route.method, url(route.path), {"Authorization: Bearer " + token_ + "x"}, "{}"});
        EXPECT_EQ(wrong.status, 401);
    }
    // The refused POST and DELETE left the table unchanged.
    EXPECT_EQ(table_.row_count(), 1);

    // Only "/" answers without a token, and its policy limits the page to its own origin.
    const HttpAnswer page = http_call({"GET", url("/")});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.header("content-type").find("text/html"), std::string::npos);
    EXPECT_NE(page.header("content-security-policy").find("default-src 'self'"), std::string::npos);
    EXPECT_EQ(get("/api/status").status, 200);
}

TEST_F(ConsoleApiTest, ALoginCookieServesThePageUntilLogoutOrANewToken) {
    const HttpAnswer wrong = http_call({"POST", url("/api/login"), {}, R"({"token":"nope"})"});
    EXPECT_EQ(wrong.status, 401);
    // Each login is checked for its cookie attributes and gives a separate cookie, so one can be
    // logged out while the other stays valid.
    const auto login = [&] {
        const HttpAnswer answer =
            http_call({"POST", url("/api/login"), {}, "{\"token\":\"" + token_ + "\"}"});
        EXPECT_EQ(answer.status, 204);
        const std::string set = answer.header("set-cookie");
        EXPECT_NE(set.find("HttpOnly"), std::string::npos);
        EXPECT_NE(set.find("SameSite=Strict"), std::string::npos);
        EXPECT_EQ(set.find("Secure"), std::string::npos);  // not under TLS
        return "Cookie: " + cookie_from(answer);
    };
    const std::string cookie = login();
    EXPECT_EQ(http_call({"GET", url("/api/status"), {cookie}}).status, 200);
    // A request another site makes the browser send carries the cookie but not the header.
    EXPECT_EQ(http_call({"POST", url("/api/rows"), {cookie}, "{}"}).status, 403);
    EXPECT_EQ(http_call({"DELETE", url("/api/rows/" + key_of("1")), {cookie}}).status, 403);
    EXPECT_EQ(
        http_call({"POST", url("/api/rows"), {cookie, "X-Requested-With: korvane"}, "{}"}).status,
        422);

    const std::string other = login();
    EXPECT_EQ(http_call({"POST", url("/api/logout"), {other, "X-Requested-With: korvane"}}).status,
              204);
    EXPECT_EQ(http_call({"GET", url("/api/status"), {other}}).status, 401);
    // Logging out ended only the second cookie.
    EXPECT_EQ(http_call({"GET", url("/api/status"), {cookie}}).status, 200);

    // As --new-token does from another process while this one serves.
    FileResult failure;
    // A new token written to the settings is picked up while serving: the old cookie and the old
    // bearer token both become 401. token_ is then set so get() sends the new one.
    const std::string fresh = replace_console_token(dir_.path(), failure);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(http_call({"GET", url("/api/status"), {cookie}}).status, 401);
    EXPECT_EQ(get("/api/status").status, 401);
    token_ = fresh;
    EXPECT_EQ(get("/api/status").status, 200);
}

// Guessing the token is slowed to ten tries a minute per address, the right token included.
TEST_F(ConsoleApiTest, TenWrongTokensCloseTheAddressOutForAMinute) {
    // Ten wrong tries use up the allowance. After that the right token gets 429 at login, and so
    // does a bearer call to another route, so the limit covers the whole address and not just
    // login.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(http_call({"POST", url("/api/login"), {}, R"({"token":"guess"})"}).status, 401);
    }
    const HttpAnswer login =
        http_call({"POST", url("/api/login"), {}, "{\"token\":\"" + token_ + "\"}"});
    EXPECT_EQ(login.status, 429);
    EXPECT_FALSE(json_of(login).value("error", "").empty());
    EXPECT_EQ(get("/api/status").status, 429);
}

TEST_F(ConsoleApiTest, StatusCountsRowsAndTellsWhereThePassesStand) {
    // Before any pass all three rows are unchecked, the pass number is 0 and no pass end is known.
    table_.append_rows({added_row("1"), added_row("2"), added_row("3")});
    nlohmann::json status = json_of(get("/api/status"));
    EXPECT_EQ(status["rows"], 3);
    EXPECT_EQ(status["counts"]["unchecked"], 3);
    EXPECT_EQ(status["pass"]["number"], 0);
    EXPECT_EQ(status["last_pass_end"], "");
    EXPECT_EQ(status["version"], "9.8.7");

    MonitorRun run;
    // One pass over the fixture's probes leaves two rows valid and one gone, and the pass shows as
    // finished with 3 of 3 done.
    controller_->check_once(run);
    status = json_of(get("/api/status"));
    EXPECT_EQ(status["counts"],
              (nlohmann::json{{"valid", 2}, {"gone", 1}, {"failed", 0}, {"unchecked", 0}}));
    EXPECT_EQ(status["pass"],
              (nlohmann::json{
                  {"number", 1}, {"running", false}, {"done", 3}, {"total", 3}, {"waiting", ""}}));
    EXPECT_FALSE(status["last_pass_end"].get<std::string>().empty());
    // No monitor runs, so no pass is due.
    EXPECT_EQ(status["next_pass_start"], "");
}

TEST_F(ConsoleApiTest, RowsAreSearchedFilteredAndSortedByTheirValues) {
    std::vector<WatchEntry> rows{added_row("1"), added_row("2"), added_row("3")};
    // These sales values make number order and text order differ. Ascending by number, 9, 10, 100
    // gives 601, 603, 602; text order would put "10" and "100" before "9".
    const char* sales[] = {"9", "100", "10"};
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].cells[kColSalesNow] = sales[i];
    rows[1].cells[kColState] = state_gone();
    table_.append_rows(rows);

    const nlohmann::json all = json_of(get("/api/rows"));
    ASSERT_EQ(all.size(), 3u);
    for (const char* key : {"key", "row", "title", "product_id", "coupon_link", "sales_at_add",
                            "sales_now", "sold", "claimed_at_add", "claimed_now", "rate", "state",
                            "checked_at", "state_kind", "product_link", "stale"}) {
        EXPECT_TRUE(all[0].contains(key)) << key;
    }
    EXPECT_EQ(all[0]["key"], key_of("1"));
    EXPECT_EQ(all[1]["state_kind"], "gone");
    EXPECT_EQ(all[1]["title"], "商品2");

    const auto ids = [&](const std::string& query) {
        std::vector<std::string> out;
        for (const auto& row : json_of(get("/api/rows" + query)))
            out.push_back(row["product_id"]);
        return out;
    };
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids("?sort=sales_now"), (Ids{"601", "603", "602"}));
    EXPECT_EQ(ids("?sort=sales_now&order=desc"), (Ids{"602", "603", "601"}));
    // order=desc without sort reverses the table order.
    EXPECT_EQ(ids("?order=desc"), (Ids{"603", "602", "601"}));
    EXPECT_EQ(ids("?state=gone"), (Ids{"602"}));
    // The text search together with state=unchecked leaves out 602, which was set to gone.
    EXPECT_EQ(ids("?state=unchecked&q=%E5%95%86%E5%93%81"), (Ids{"601", "603"}));  // q=商品
    EXPECT_EQ(ids("?q=603"), (Ids{"603"}));
    // Unknown values of state, sort or order are refused with 400 rather than ignored.
    for (const char* bad : {"?state=red", "?sort=password", "?order=up"}) {
        EXPECT_EQ(get(std::string("/api/rows") + bad).status, 400) << bad;
    }
}

TEST_F(ConsoleApiTest, AnAddRunsTheWindowsStepsAndAnswersWithTheNewRowOrTheWindowsMessage) {
    // The coupon URL is built in GBK and converted, since the API takes and returns UTF-8.
    const std::string coupon = utf8_from_gbk(coupon_page_url("77", "77"));
    // The "&amp;x=1" tail is missing from the answer's coupon link, while the script tag in the
    // title comes back exactly as sent. sales_at_add of 150 is the value the fixture's item probe
    // gives.
    const nlohmann::json request{{"product_link", "https://x/item.htm?id=6077"},
                                 {"coupon_link", coupon + "&amp;x=1"},
                                 {"title", "<script>alert(1)</script>"},
                                 {"qq", "12345"}};
    const HttpAnswer added = call("POST", "/api/rows", request.dump());
    ASSERT_EQ(added.status, 201) << added.body;
    const nlohmann::json row = json_of(added);
    EXPECT_EQ(row["product_id"], "6077");
    EXPECT_EQ(row["coupon_link"], coupon);
    EXPECT_EQ(row["title"], "<script>alert(1)</script>");
    EXPECT_EQ(row["qq"], "12345");
    EXPECT_EQ(row["sales_at_add"], "150");
    EXPECT_EQ(row["state"], "未检测");
    // The key is built from the GBK coupon link, the form the table holds.
    EXPECT_EQ(row["key"], console_row_key({"6077", gbk_from_utf8(coupon)}));
    ASSERT_EQ(table_.row_count(), 1);
    // flush_saves waits for the pending save, so the list file can be loaded again and its row
    // counted.
    ASSERT_TRUE(controller_->flush_saves(10s));
    MemoryWatchTable saved;
    NoEventPump events;
    load_list_file(saved, dir_.path() / kListFileName, events);
    EXPECT_EQ(saved.row_count(), 1);

    // Each refusal is a 422 carrying the window's message in "error", plus a cause that must
    // contain the given part. An empty part matches any cause, since find("") returns 0.
    const struct {
        const char* name;
        nlohmann::json body;
        const char* error;
        const char* cause;  // a part of it
    } failures[] = {
        {"both links empty", nlohmann::json::object(), "请先填写商品连接和领券地址!", ""},
        {"coupon gone",
         {{"product_link", "id=6078"}, {"coupon_link", utf8_from_gbk(coupon_page_url("2", "7"))}},
         "优惠券失效了~!",
         "页面显示该优惠券不存在或者已经过期"},
        {"item page fails",
         {{"product_link", "id=bad"}, {"coupon_link", coupon}},
         "宝贝检测失败,请确定是否填写的宝贝ID!",
         "500"},
        {"promotion text without a link",
         {{"promotion_text", "好物推荐，快来抢"}},
         "请先填写商品连接和领券地址!",
         "推广文案中没有找到链接"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        const HttpAnswer refused = call("POST", "/api/rows", f.body.dump());
        EXPECT_EQ(refused.status, 422);
        const nlohmann::json answer = json_of(refused);
        EXPECT_EQ(answer["error"], f.error);
        EXPECT_NE(answer["cause"].get<std::string>().find(f.cause), std::string::npos)
            << answer["cause"];
    }
    EXPECT_EQ(call("POST", "/api/rows", "{not json").status, 400);
    EXPECT_EQ(call("POST", "/api/rows", R"({"product_link": 5})").status, 400);
    EXPECT_EQ(call("POST", "/api/rows", R"(["a"])").status, 400);
    // 70 KiB of spaces would be a parse error, so the 413 shows the size is checked first.
    EXPECT_EQ(call("POST", "/api/rows", std::string(70 * 1024, ' ')).status, 413);
    EXPECT_EQ(table_.row_count(), 1);
}

TEST_F(ConsoleApiTest, ADeleteRemovesThatRowOnlyAndSaves) {
    table_.append_rows({added_row("1"), added_row("2"), added_row("3")});
    // Deleting the same key again, a malformed key or an empty key all get 404, and the two
    // remaining rows keep their order.
    EXPECT_EQ(call("DELETE", "/api/rows/" + key_of("2")).status, 204);
    EXPECT_EQ(call("DELETE", "/api/rows/" + key_of("2")).status, 404);
    EXPECT_EQ(call("DELETE", "/api/rows/not-a-key!").status, 404);
    EXPECT_EQ(call("DELETE", "/api/rows/").status, 404);
    ASSERT_EQ(table_.row_count(), 2);
    EXPECT_EQ(table_.get_cell(0, kColProductId), "601");
    EXPECT_EQ(table_.get_cell(1, kColProductId), "603");
    ASSERT_TRUE(controller_->flush_saves(10s));
    MemoryWatchTable saved;
    NoEventPump events;
    load_list_file(saved, dir_.path() / kListFileName, events);
    EXPECT_EQ(saved.row_count(), 2);
}

TEST_F(ConsoleApiTest, ARowsHistoryAndTheExports) {
    // A row that is not in the table has an empty history, not an error.
    EXPECT_EQ(get("/api/rows/" + key_of("1") + "/history").body, "[]\n");
    table_.append_rows({added_row("1"), added_row("2")});
    // Two passes with the same result make one history entry that counts 2 checks.
    for (int pass = 0; pass < 2; ++pass) {
        MonitorRun run;
        controller_->check_once(run);
    }
    // The history is flushed so the passes are written before they are read back.
    controller_->session().history().flush();

    const nlohmann::json history = json_of(get("/api/rows/" + key_of("1") + "/history"));
    ASSERT_EQ(history.size(), 1u) << history;
    EXPECT_EQ(history[0]["checks"], 2);
    EXPECT_EQ(history[0]["sales_now"], "150");
    EXPECT_EQ(history[0]["claimed_now"], "40");
    EXPECT_EQ(history[0]["state"], "状态正常");
    EXPECT_EQ(history[0]["failed"], "");
    EXPECT_NE(history[0]["checked_at"], "");

    const HttpAnswer table_csv = get("/api/export.csv");
    EXPECT_EQ(table_csv.status, 200);
    EXPECT_NE(table_csv.header("content-type").find("text/csv"), std::string::npos);
    // The table export starts with the UTF-8 byte order mark.
    EXPECT_EQ(table_csv.body.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(table_csv.body.find("商品2"), std::string::npos);

    // The product filter keeps only 602's rows; without a product parameter the call is refused
    // with 400.
    const HttpAnswer one = get("/api/history.csv?product=602");
    EXPECT_EQ(one.status, 200);
    EXPECT_NE(one.body.find("602"), std::string::npos);
    EXPECT_EQ(one.body.find("601"), std::string::npos);
    EXPECT_NE(one.header("content-disposition").find("attachment"), std::string::npos);
    EXPECT_EQ(get("/api/history.csv").status, 400);
}

TEST_F(ConsoleApiTest, PathsOutsideTheRoutesFindNothing) {
    // Plain, percent-encoded and doubled-slash climbs out of the routes all get 404, and no answer
    // holds a system password file.
    for (const char* path : {"/../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "//etc/passwd",
                             "/etc/passwd", "/console.js/../../etc/passwd", "/api/../index.html",
                             "/api/rows/%2e%2e%2f%2e%2e/history"}) {
        SCOPED_TRACE(path);
        const HttpAnswer answer = get(path);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body.find("root:"), std::string::npos);
    }
}

// Reads an event stream until told to stop, keeping what came.
class StreamReader {
  public:
    // thread_ is declared last, so stop_, mutex_ and got_ are already built when the thread starts
    // read.
    StreamReader(const std::string& url, const std::string& token)
        : thread_([this, url, token] { read(url, token); }) {}
    // Setting stop_ makes the progress callback abort the transfer, so join does not wait out the
    // 30 s timeout.
    ~StreamReader() {
        stop_ = true;
        thread_.join();
    }
    // Checks under the lock every 10 ms until the text has arrived or the limit has passed.
    bool wait_for(const std::string& text, std::chrono::seconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex_);
                if (got_.find(text) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string got() const {
        std::lock_guard lock(mutex_);
        return got_;
    }

  private:
    // Returning size * count tells curl every byte was taken; any other count would abort the
    // transfer.
    static size_t keep(char* data, size_t size, size_t count, void* self) {
        auto* reader = static_cast<StreamReader*>(self);
        std::lock_guard lock(reader->mutex_);
        reader->got_.append(data, size * count);
        return size * count;
    }
    // A nonzero return aborts the transfer; the destructor uses this to end the stream.
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<StreamReader*>(self)->stop_ ? 1 : 0;
    }
    void read(const std::string& url, const std::string& token) {
        CURL* curl = curl_easy_init();
        curl_slist* headers =
            curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // NOSIGNAL keeps curl from using signals in this thread. An empty proxy turns off any
        // proxy set in the environment, so the loopback server is reached directly.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        // Progress must be turned on, or the xferinfo callback that checks stop_ is never called.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        // The result is ignored; whatever arrived before the abort or timeout stays in got_.
        curl_easy_perform(curl);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }

    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string got_;
    std::thread thread_;
};

TEST_F(ConsoleApiTest, EventsCarryThePassTheCheckedRowsAlertsAndChangesOfTheTable) {
    table_.append_rows({added_row("1"), added_row("2")});
    StreamReader stream(url("/api/events"), token_);
    // The stream sends a progress event when it opens. Waiting for it before the pass makes sure
    // the events of the pass are not missed.
    ASSERT_TRUE(stream.wait_for("event: progress"));
    MonitorRun run;
    controller_->check_once(run);
    ASSERT_TRUE(stream.wait_for("\"done\":2"));
    // Each checked row comes as a row event led by its key, and the gone coupon of 602 comes as an
    // alert.
    EXPECT_TRUE(stream.wait_for("event: row\ndata: {\"key\":\"" + key_of("1") + "\""));
    EXPECT_TRUE(stream.wait_for("\"kind\":\"coupon_gone\",\"product_id\":\"602\""));

    EXPECT_EQ(call("DELETE", "/api/rows/" + key_of("1")).status, 204);
    // A delete through the API sends a rows event naming the deleted key. The one open reader is
    // the only stream counted.
    EXPECT_TRUE(stream.wait_for("event: rows\ndata: {\"deleted\":\"" + key_of("1") + "\"}"));
    EXPECT_EQ(console_->events().streams(), 1);
}

}  // namespace
}  // namespace korvane::test
