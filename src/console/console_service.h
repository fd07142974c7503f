// The web console of one data folder: its server, access, routes and live events around the
// folder's controller. --watch --serve and the window's 网页控制台 setting each start one.
//
//     ConsoleService console(controller);
//     if (!console.start({address, version})) say(console.error());
//     say(console.url());
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "adding/promotion_text.h"
#include "console/console_access.h"
#include "console/console_events.h"
#include "console/console_routes.h"
#include "console/http_server.h"
#include "console/serve_address.h"
#include "control/monitor_controller.h"
#include "host/event_pump.h"

namespace korvane {

struct ConsoleServeOptions {
    ServeAddress address;
    std::string version;
    ClickLinkResolver resolve = {};  // tests
    HttpServerOptions limits = {};   // address, port and TLS are set from the above
};

class ConsoleService {
  public:
    // `controller` must outlive the service.
    explicit ConsoleService(MonitorController& controller);
    ~ConsoleService();
    ConsoleService(const ConsoleService&) = delete;
    ConsoleService& operator=(const ConsoleService&) = delete;

    // Makes the access token on the first serve, reads the TLS files the settings name and
    // listens. False with error() (UTF-8) when any of it fails.
    bool start(const ConsoleServeOptions& options);
    // Every connection and stream ends; adds in flight are stopped.
    void stop();
    // The same from a thread whose events the table's operations wait for (the window's):
    // they keep running until the console's threads have ended.
    void stop(EventPump& events);
    bool running() const;

    const std::string& error() const { return error_; }
    // Where the page is, once started: "http://127.0.0.1:8080/".
    std::string url() const;
    bool tls() const { return tls_; }
    ConsoleEvents& events() { return events_; }
    HttpServer& server() { return server_; }

  private:
    // The token as the settings file holds it now, re-read when the file changes, so that
    // --new-token from another process takes effect at once.
    std::string current_token();

    MonitorController& controller_;
    ConsoleEvents events_;
    std::mutex token_mutex_;
    std::string token_;
    int64_t token_stamp_ = -1;
    std::unique_ptr<ConsoleAccess> access_;
    std::unique_ptr<ConsoleRoutes> routes_;
    HttpServer server_;
    ServeAddress address_;
    bool tls_ = false;
    bool observing_ = false;
    std::string error_;
};

// The console's TLS files as the settings file names them (section 网页控制台, keys 证书文件
// and 私钥文件): both empty when neither is set; false with `error` (UTF-8) when only one
// is set or a file cannot be read.
bool read_console_tls(const std::filesystem::path& data_dir, std::string& certificate,
                      std::string& key, std::string& error);

}  // namespace korvane
