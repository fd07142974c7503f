// Routing the console's requests and answering them.
#include "console/console_routes.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "alerts/alert_settings_file.h"
#include "alerts/json_text.h"
#include "alerts/push_post.h"
#include "console/console_add.h"
#include "console/console_alert_settings.h"
#include "console/console_assets.h"
#include "console/console_rows.h"
#include "files/file_failure_text.h"
#include "files/file_io.h"
#include "history/history_csv.h"
#include "history/history_reader.h"
#include "text/code_page.h"
#include "text/local_time.h"
#include "watchlist/status_summary.h"
#include "watchlist/table_csv.h"

namespace korvane {
namespace {

// Paths that do not start with this are looked up among the page's files; paths that do are API
// routes, and all but login and logout must pass the access check first.
constexpr const char* kApiPrefix = "/api/";
// A row's routes are "/api/rows/<key>" for DELETE and "/api/rows/<key>/history" for GET, where the
// key is the one console_row_key makes.
constexpr const char* kRowsPrefix = "/api/rows/";
constexpr const char* kHistorySuffix = "/history";

// On every answer: the page runs only its own files, is never framed, and sends no referrer
// (its links to the marketplace would otherwise carry the console's address).
void add_safety_headers(HttpResponse& response) {
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                                  "form-action 'self'");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
}

// Every answer passes through here, so each gets the safety headers. Cache-Control is added as
// no-store only when the response has none of its own, such as the page files' no-cache, so the
// header never appears twice.
void answer(const std::shared_ptr<HttpExchange>& exchange, HttpResponse response) {
    add_safety_headers(response);
    bool has_cache = false;
    for (const auto& [name, value] : response.headers)
        has_cache = has_cache || name == "Cache-Control";
    if (!has_cache) response.headers.emplace_back("Cache-Control", "no-store");
    exchange->respond(std::move(response));
}

// Sets only the status and body; the content type stays as HttpResponse gives it.
HttpResponse json_answer(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// The attachment header makes a browser save the body under `file_name`. The name goes between
// quotes unescaped, so callers pass fixed names or names reduced to letters, digits and '_'.
HttpResponse csv_answer(std::string body, const std::string& file_name) {
    HttpResponse response;
    response.content_type = "text/csv; charset=utf-8";
    response.body = std::move(body);
    response.headers.emplace_back("Content-Disposition",
                                  "attachment; filename=\"" + file_name + "\"");
    return response;
}

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The size check comes first because `text.size() - suffix.size()` would wrap around for a shorter
// text.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Names the pages a history record failed on, for example item failed and coupon not gives "item";
// neither gives "".
const char* failed_pages(bool item, bool coupon) {
    if (item && coupon) return "item+coupon";
    if (item) return "item";
    if (coupon) return "coupon";
    return "";
}

// A string member of a request body: absent gives nullopt and `ok` stays; any other type
// clears `ok`.
std::optional<Text> body_text(const nlohmann::json& body, const char* key, bool& ok) {
    // A JSON null counts as absent, so the field keeps its default rather than failing the
    // request.
    const auto found = body.find(key);
    if (found == body.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
        ok = false;
        return std::nullopt;
    }
    // Request bodies are UTF-8; the table's text is GBK, so the value is converted here.
    return gbk_from_utf8(found->get_ref<const std::string&>());
}

// The file failure's text is GBK and is converted to UTF-8 for the JSON answer.
HttpResponse unreadable_settings(const FileResult& failure) {
    return console_error(500, "无法读取提醒设置：" + utf8_from_gbk(file_failure_text(failure)));
}

}  // namespace

// json_string escapes the text, so any message is safe to embed, e.g. {"error":"没有这一行"}.
HttpResponse console_error(int status, const std::string& text) {
    return json_answer(status, "{\"error\":" + json_string(text) + "}");
}

ConsoleRoutes::ConsoleRoutes(ConsoleParts parts) : parts_(std::move(parts)) {}

ConsoleRoutes::~ConsoleRoutes() {
    // Set before any member is destroyed. The work queues are the last members, so they are
    // destroyed first; a queued job that still starts then answers 503, and adds and test messages
    // in flight watch this flag through the pointer they were given.
    stopping_ = true;
}

// The order matters: page files need no login, login and logout are routed before the access check
// because they are how access is gained, and every other API path is checked.
void ConsoleRoutes::handle(const std::shared_ptr<HttpExchange>& exchange) {
    const HttpRequest& request = exchange->request();
    const std::string& path = request.path;
    // An unknown path gets 404 before its method is checked, so a POST to a missing page is 404
    // rather than 405.
    if (!starts_with(path, kApiPrefix)) {
        const ConsoleAsset* asset = find_console_asset(path);
        if (!asset) return answer(exchange, console_error(404, "没有这个页面"));
        if (request.method != "GET" && request.method != "HEAD") {
            return answer(exchange, console_error(405, "不支持这个请求方法"));
        }
        HttpResponse response;
        response.content_type = std::string(asset->content_type);
        response.body = std::string(asset->bytes);
        // The page may change with the program; its files are small.
        response.headers.emplace_back("Cache-Control", "no-cache");
        return answer(exchange, std::move(response));
    }
    if (path == "/api/login") {
        if (request.method != "POST") return answer(exchange, console_error(405, "只接受 POST"));
        return answer(exchange, parts_.access.login(request));
    }
    if (path == "/api/logout") {
        if (request.method != "POST") return answer(exchange, console_error(405, "只接受 POST"));
        return answer(exchange, parts_.access.logout(request));
    }
    // A status of 0 means the request may go on; anything else is sent back with the check's own
    // error text.
    const AccessCheck access = parts_.access.check(request);
    if (access.status != 0) {
        HttpResponse refused = console_error(access.status, access.error);
        if (access.status == 401) refused.headers.emplace_back("WWW-Authenticate", "Bearer");
        return answer(exchange, std::move(refused));
    }
    serve_api(exchange, path);
}

void ConsoleRoutes::serve_api(const std::shared_ptr<HttpExchange>& exchange,
                              const std::string& path) {
    const HttpRequest& request = exchange->request();
    const std::string& method = request.method;
    // Returns true when the method is allowed, with HEAD accepted wherever GET is. Otherwise it
    // answers 405 with an Allow header itself and returns false, so the caller must do nothing
    // more.
    const auto only = [&](const char* allowed) {
        if (method == allowed || (std::string_view(allowed) == "GET" && method == "HEAD"))
            return true;
        HttpResponse refused = console_error(405, "不支持这个请求方法");
        refused.headers.emplace_back("Allow", allowed);
        answer(exchange, std::move(refused));
        return false;
    };
    if (path == "/api/status") {
        if (only("GET")) on_worker(requests_, exchange, [this] { return status(); });
    } else if (path == "/api/rows") {
        // An add waits on the marketplace, so it runs on the adds_ queue; any other method must be
        // GET, and the 405 for e.g. PUT names only GET in Allow.
        if (method == "POST") {
            on_worker(adds_, exchange, [this, exchange] { return add_row(exchange->request()); });
        } else if (only("GET")) {
            on_worker(requests_, exchange,
                      [this, exchange] { return list_rows(exchange->request()); });
        }
    } else if (starts_with(path, kRowsPrefix) && ends_with(path, kHistorySuffix)) {
        // The key sits between the prefix and the suffix: "/api/rows/abc/history" is 21 long, so
        // it takes 21 - 10 - 8 = 3 characters from 10, giving "abc".
        const std::string key = path.substr(std::string_view(kRowsPrefix).size(),
                                            path.size() - std::string_view(kRowsPrefix).size() -
                                                std::string_view(kHistorySuffix).size());
        if (only("GET")) on_worker(requests_, exchange, [this, key] { return row_history(key); });
    } else if (starts_with(path, kRowsPrefix)) {
        // Everything after the prefix is the key; parse_console_row_key turns anything it cannot
        // read into a 404.
        const std::string key = path.substr(std::string_view(kRowsPrefix).size());
        if (only("DELETE")) on_worker(requests_, exchange, [this, key] { return delete_row(key); });
    } else if (path == "/api/alert-settings") {
        if (only("GET")) on_worker(requests_, exchange, [this] { return alert_settings(); });
    } else if (path == "/api/alert-settings/test") {
        // A test message waits on the channel's server: on the threads that may wait.
        if (only("POST")) {
            // The test message goes on adds_ too, as it waits on the channel's server.
            on_worker(adds_, exchange,
                      [this, exchange] { return send_test_message(exchange->request()); });
        }
    } else if (path == "/api/events") {
        if (!only("GET")) return;
        // The stream is not answered through answer(), so only these two headers are set here;
        // X-Accel-Buffering asks a proxy in front not to hold back the events.
        HttpFields headers{{"Cache-Control", "no-store"}, {"X-Accel-Buffering", "no"}};
        // No worker is used: ConsoleEvents keeps the stream and writes to it from its own thread.
        parts_.events.add_stream(exchange->stream(std::move(headers)));
    } else if (path == "/api/export.csv") {
        if (only("GET")) on_worker(requests_, exchange, [this] { return table_export(); });
    } else if (path == "/api/history.csv") {
        if (only("GET")) {
            on_worker(requests_, exchange,
                      [this, exchange] { return history_export(exchange->request()); });
        }
    } else {
        // Reached only after the access check, so an unknown API path tells a client without
        // access nothing beyond 401 or the check's refusal.
        answer(exchange, console_error(404, "没有这个接口"));
    }
}

// The job captures the exchange's shared pointer, which keeps the exchange alive until it is
// answered. stopping_ is checked when the job starts, not when it is queued. When post refuses the
// job, the client is answered at once on the server's thread with 503 and Retry-After.
void ConsoleRoutes::on_worker(WorkQueue& queue, const std::shared_ptr<HttpExchange>& exchange,
                              std::function<HttpResponse()> work) {
    const bool queued = queue.post([this, exchange, work = std::move(work)] {
        if (stopping_) return answer(exchange, console_error(503, "网页控制台正在关闭"));
        answer(exchange, work());
    });
    if (!queued) {
        HttpResponse busy = console_error(503, "网页控制台正忙，请稍后再试");
        busy.headers.emplace_back("Retry-After", "5");
        answer(exchange, std::move(busy));
    }
}

// The counts come from the table and the pass from the events' record. The controller's running()
// overrides that record, so a stopped monitor never reports a pass running or a next start.
HttpResponse ConsoleRoutes::status() {
    const StateCounts counts = count_states(parts_.controller.table());
    PassStatus pass = parts_.events.pass_status();
    if (!parts_.controller.running()) {
        pass.running = false;
        pass.next_pass_start.clear();
    }
    // Numbers go in as they are and every text through json_string or append_json_string; an empty
    // time gives "".
    std::string out = "{\"rows\":" + std::to_string(counts.total) +
                      ",\"counts\":{\"valid\":" + std::to_string(counts.valid) +
                      ",\"gone\":" + std::to_string(counts.gone) +
                      ",\"failed\":" + std::to_string(counts.failed) +
                      ",\"unchecked\":" + std::to_string(counts.unchecked) +
                      "},\"pass\":{\"number\":" + std::to_string(pass.number) +
                      ",\"running\":" + (pass.running ? "true" : "false") +
                      ",\"done\":" + std::to_string(pass.done) +
                      ",\"total\":" + std::to_string(pass.total) +
                      ",\"waiting\":" + json_string(pass.waiting) +
                      "},\"monitoring\":" + (parts_.controller.running() ? "true" : "false") +
                      ",\"last_pass_end\":";
    append_json_string(out, pass.last_pass_end);
    out += ",\"next_pass_start\":";
    append_json_string(out, pass.next_pass_start);
    out += ",\"version\":";
    append_json_string(out, parts_.version);
    out += "}";
    return json_answer(200, std::move(out));
}

HttpResponse ConsoleRoutes::alert_settings() {
    // The settings file is read afresh on every request, so edits made elsewhere show at once.
    const AlertSettingsRead read = read_alert_settings(parts_.controller.data_dir());
    if (read.state == FileState::unreadable) return unreadable_settings(read.failure);
    return json_answer(200, alert_settings_json(read.settings));
}

HttpResponse ConsoleRoutes::send_test_message(const HttpRequest& request) {
    // Parsing without exceptions gives a discarded value on bad JSON; it is not an object, so it
    // falls through to the 400.
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    // The channel must be an integer from 1 to kMaxPushChannels; channel 2, for example, selects
    // channels[1].
    const auto number = body.is_object() ? body.find("channel") : body.end();
    if (number == body.end() || !number->is_number_integer() || number->get<int64_t>() < 1 ||
        number->get<int64_t>() > kMaxPushChannels) {
        return console_error(400, "channel 须是 1 到 5 的推送渠道序号");
    }
    const AlertSettingsRead read = read_alert_settings(parts_.controller.data_dir());
    if (read.state == FileState::unreadable) return unreadable_settings(read.failure);
    const PushTarget target = push_target(read.settings.channels[number->get<size_t>() - 1]);
    // The send is given &stopping_ so it can give up when the console closes; in that case the
    // answer is 503 rather than the delivery's result.
    const DeliveryResult result = korvane::send_test_message(target, &stopping_);
    if (stopping_) return console_error(503, "网页控制台正在关闭");
    return json_answer(
        200, "{\"delivered\":" + std::string(result.delivered() ? "true" : "false") +
                 ",\"text\":" + json_string(utf8_from_gbk(describe_delivery(result))) + "}\n");
}

HttpResponse ConsoleRoutes::list_rows(const HttpRequest& request) {
    std::string error;
    // The four query arguments are checked together; the first bad one's message is the 400's
    // text.
    const std::optional<RowQuery> query = parse_row_query(
        request.arg("q"), request.arg("state"), request.arg("sort"), request.arg("order"), error);
    if (!query) return console_error(400, error);
    // The rows are copied under the table's lock and filtered and sorted after it is released.
    return json_answer(200, rows_list_json(snapshot_rows(parts_.controller.table()), *query));
}

HttpResponse ConsoleRoutes::add_row(const HttpRequest& request) {
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        return console_error(400, "请求内容不是 JSON 对象");
    }
    bool ok = true;
    ConsoleAddRequest add;
    // promotion_text stays optional while the other four default to empty text. `ok` is shared by
    // all five, so one message covers any field of the wrong type.
    add.promotion_text = body_text(body, "promotion_text", ok);
    add.product_link = body_text(body, "product_link", ok).value_or(Text());
    add.coupon_link = body_text(body, "coupon_link", ok).value_or(Text());
    add.qq = body_text(body, "qq", ok).value_or(Text());
    add.title = body_text(body, "title", ok).value_or(Text());
    if (!ok)
        return console_error(400,
                             "product_link、coupon_link、qq、title 和 promotion_text 须是字符串");

    MonitorController& control = parts_.controller;
    ConsoleAddContext context{control.table(), control.saver(), control.probes(),
                              &stopping_,      parts_.resolve,  control.gate().get()};
    const ConsoleAddResult result = run_console_add(add, context);
    // No row means the add failed; when the console is closing that is reported as 503 rather than
    // the add's own error.
    if (!result.row) {
        if (stopping_) return console_error(503, "网页控制台正在关闭");
        return json_answer(422, "{\"error\":" + json_string(result.error) +
                                    ",\"cause\":" + json_string(result.cause) + "}");
    }
    const std::string row = row_json(*result.row);
    // Only the new row's key goes to the live page; the full row goes back to the client that
    // added it, with 201.
    parts_.events.publish(
        "rows", "{\"added\":" +
                    json_string(console_row_key({result.row->entry.cells[kColProductId],
                                                 result.row->entry.cells[kColCouponLink]})) +
                    "}");
    return json_answer(201, row);
}

HttpResponse ConsoleRoutes::delete_row(const std::string& key_text) {
    const std::optional<RowKey> key = parse_console_row_key(key_text);
    if (!key) return console_error(404, "没有这一行");
    WatchTable& table = parts_.controller.table();
    bool deleted = false;
    // Finding and deleting under the same atomic run keeps another thread from moving rows between
    // the two, so the index found is still the row deleted.
    table.run_atomically([&] {
        const int row = find_row(table, *key);
        if (row < 0) return;
        table.delete_row(row);
        deleted = true;
    });
    if (!deleted) return console_error(404, "没有这一行");
    // Saved after the lock is released, then announced to the live page by the key as the client
    // sent it.
    parts_.controller.saver().save(table);
    parts_.events.publish("rows", "{\"deleted\":" + json_string(key_text) + "}");
    HttpResponse done;
    done.status = 204;
    // A 204 has no body, so no content type is sent.
    done.content_type.clear();
    return done;
}

HttpResponse ConsoleRoutes::row_history(const std::string& key_text) {
    const std::optional<RowKey> key = parse_console_row_key(key_text);
    if (!key) return console_error(404, "没有这一行");
    const std::filesystem::path file = history_file_path(parts_.controller.data_dir());
    std::error_code error;
    // No history file yet means no checks were recorded: an empty list, not an error. An error
    // from exists() also reads as no file.
    if (!std::filesystem::exists(file, error)) return json_answer(200, "[]\n");
    HistoryReader reader;
    std::vector<HistoryRecord> records;
    // Either opening the file or reading the row's records failing gives a 500 with the reader's
    // message.
    if (!reader.open(file) || !reader.row_history(key->product_id, key->coupon_link, records)) {
        return console_error(500, "无法读取检测历史：" + reader.error());
    }
    std::string out = "[";
    for (size_t i = 0; i < records.size(); ++i) {
        const HistoryRecord& r = records[i];
        if (i > 0) out += ",\n";
        out += "{\"checked_at\":";
        append_json_string(out, iso8601_from_epoch(r.checked_at));
        out += ",\"last_checked_at\":";
        append_json_string(out, iso8601_from_epoch(r.last_at()));
        out += ",\"checks\":" + std::to_string(r.checks);
        // The five figures are stored as GBK text and each goes out as a UTF-8 JSON string,
        // whatever it holds.
        const std::pair<const char*, const Text*> figures[] = {{"sales_now", &r.sales_now},
                                                               {"sold", &r.sold},
                                                               {"claimed_now", &r.claimed_now},
                                                               {"rate", &r.rate},
                                                               {"state", &r.state}};
        for (const auto& [name, value] : figures) {
            out += ",\"";
            out += name;
            out += "\":";
            append_json_string(out, utf8_from_gbk(*value));
        }
        // "item", "coupon", "item+coupon" or "" when both pages were read.
        out += ",\"failed\":\"";
        out += failed_pages(r.item_failed, r.coupon_failed);
        out += "\"}";
    }
    out += "]\n";
    return json_answer(200, std::move(out));
}

HttpResponse ConsoleRoutes::table_export() {
    return csv_answer(table_csv(parts_.controller.table()), "watch-table.csv");
}

HttpResponse ConsoleRoutes::history_export(const HttpRequest& request) {
    const std::optional<std::string> product = request.arg("product");
    if (!product || product->empty()) return console_error(400, "缺少 product 参数（商品 ID）");
    // The export writes a file whole or not at all; it goes to a file of this request's own
    // and is read back.
    std::error_code error;
    // mkstemp creates a file with a unique name, so concurrent exports cannot collide; only the
    // name is used, so the descriptor is closed at once.
    const std::filesystem::path dir = std::filesystem::temp_directory_path(error);
    if (error) return console_error(500, "无法导出检测历史：没有临时文件夹");
    std::string pattern_text = (dir / "korvane-history-XXXXXX").string();
    const int fd = mkstemp(pattern_text.data());
    if (fd < 0) return console_error(500, "无法导出检测历史：不能建立临时文件");
    close(fd);
    const std::filesystem::path file = pattern_text;
    const HistoryExport exported = export_history_csv(
        history_file_path(parts_.controller.data_dir()), file, gbk_from_utf8(*product));
    Bytes body;
    const bool read = exported.ok && read_file(file, body);
    // The temporary file is removed before any return, on success or failure; a failure to remove
    // it is ignored.
    std::filesystem::remove(file, error);
    // An export error is reported before a read error, as the file is not read when the export
    // failed.
    if (!exported.ok) return console_error(500, utf8_from_gbk(exported.error));
    if (!read) return console_error(500, "无法导出检测历史：读不回导出的文件");
    std::string safe_name;
    // Every byte other than a letter or digit becomes '_', e.g. "12-3 4" gives
    // "history-12_3_4.csv", which keeps the quoted file name intact.
    for (const char c : *product)
        safe_name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return csv_answer(std::move(body), "history-" + safe_name + ".csv");
}

}  // namespace korvane
