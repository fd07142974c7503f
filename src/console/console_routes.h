// The console's routes: the page and its files, login and logout, and the JSON API over the
// table, the monitor, the history, the alert settings and the live events. Work that touches the
// table, the disk or the marketplace runs on the console's own threads, never on the server's.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "adding/promotion_text.h"
#include "console/console_access.h"
#include "console/console_events.h"
#include "console/http_server.h"
#include "console/work_queue.h"
#include "control/monitor_controller.h"

namespace korvane {

struct ConsoleParts {
    MonitorController& controller;
    ConsoleEvents& events;
    ConsoleAccess& access;
    std::string version;
    ClickLinkResolver resolve = {};  // tests: where short links lead; empty: the network
};

class ConsoleRoutes {
  public:
    explicit ConsoleRoutes(ConsoleParts parts);
    // Adds in flight are stopped at their next step; every queued request is answered.
    ~ConsoleRoutes();
    ConsoleRoutes(const ConsoleRoutes&) = delete;
    ConsoleRoutes& operator=(const ConsoleRoutes&) = delete;

    // On the server's thread; never waits.
    void handle(const std::shared_ptr<HttpExchange>& exchange);

  private:
    void serve_api(const std::shared_ptr<HttpExchange>& exchange, const std::string& path);
    void on_worker(WorkQueue& queue, const std::shared_ptr<HttpExchange>& exchange,
                   std::function<HttpResponse()> work);

    HttpResponse status();
    HttpResponse alert_settings();
    HttpResponse send_test_message(const HttpRequest& request);
    HttpResponse list_rows(const HttpRequest& request);
    HttpResponse add_row(const HttpRequest& request);
    HttpResponse delete_row(const std::string& key_text);
    HttpResponse row_history(const std::string& key_text);
    HttpResponse table_export();
    HttpResponse history_export(const HttpRequest& request);

    ConsoleParts parts_;
    std::atomic<bool> stopping_{false};
    // Reads and deletes are quick; adds wait on the marketplace, so they have threads of their
    // own and cannot hold up the rest. Last: their threads end before what they use.
    WorkQueue requests_{2, 64};
    WorkQueue adds_{2, 8};
};

// A JSON error answer: {"error": text}.
HttpResponse console_error(int status, const std::string& text);

}  // namespace korvane
