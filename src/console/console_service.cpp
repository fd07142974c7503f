// Starting and stopping the web console around a controller.
#include "console/console_service.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "files/file_failure_text.h"
#include "files/file_io.h"
#include "shell/profile_file.h"
#include "shell/settings_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// The settings file's change time and size as one number: a rewrite changes it.
int64_t settings_stamp(const std::filesystem::path& data_dir) {
    // A failed stat gives -2, which differs from the service's starting stamp of -1, so the first
    // current_token call still reads the token once; after that a missing file causes no re-read
    // until stat succeeds again.
    struct stat info {};
    if (stat(settings_file_path(data_dir).c_str(), &info) != 0) return -2;
    // The modification time in nanoseconds, with the size and the inode number mixed in through
    // small multipliers, so a file replaced by rename or grown within the same time tick still
    // changes the stamp.
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec +
           static_cast<int64_t>(info.st_size) * 7919 + static_cast<int64_t>(info.st_ino) * 31;
}

}  // namespace

bool read_console_tls(const std::filesystem::path& data_dir, std::string& certificate,
                      std::string& key, std::string& error) {
    const ProfileRead settings = read_settings_file(data_dir);
    const Text& content = settings.content;
    const Text cert_file =
        profile_get(content, gbk(kConsoleSection), gbk(kConsoleCertificateKey)).value_or(Text());
    const Text key_file =
        profile_get(content, gbk(kConsoleSection), gbk(kConsoleKeyFileKey)).value_or(Text());
    // With neither name set the console serves plain HTTP: nothing is read and `certificate` and
    // `key` stay as the caller passed them.
    if (cert_file.empty() && key_file.empty()) return true;
    if (cert_file.empty() || key_file.empty()) {
        error = "配置.ini 的网页控制台只设了证书文件和私钥文件中的一个";
        return false;
    }
    // Names in the file are relative to the data folder unless absolute.
    const auto path_of = [&](const Text& name) {
        // The file holds GBK text, so the name is turned into UTF-8 before it becomes a path; a
        // relative name such as cert.pem resolves to data_dir/cert.pem.
        const std::filesystem::path path(utf8_from_gbk(name));
        return path.is_absolute() ? path : data_dir / path;
    };
    const std::filesystem::path cert_path = path_of(cert_file);
    const std::filesystem::path key_path = path_of(key_file);
    // The message names the file as the settings wrote it, not the resolved path.
    if (!read_file(cert_path, certificate)) {
        error = "无法读取证书文件 " + utf8_from_gbk(cert_file);
        return false;
    }
    if (!read_file(key_path, key)) {
        error = "无法读取私钥文件 " + utf8_from_gbk(key_file);
        return false;
    }
    return true;
}

ConsoleService::ConsoleService(MonitorController& controller) : controller_(controller) {}

ConsoleService::~ConsoleService() {
    stop();
}

// Called through ConsoleAccess for each request check, possibly from several server threads at
// once, hence the mutex; each call costs one stat, and the token is read only when the stamp
// moves.
std::string ConsoleService::current_token() {
    std::lock_guard lock(token_mutex_);
    const int64_t stamp = settings_stamp(controller_.data_dir());
    if (stamp != token_stamp_) {
        token_ = read_console_token(controller_.data_dir());
        token_stamp_ = stamp;
    }
    return token_;
}

bool ConsoleService::start(const ConsoleServeOptions& options) {
    // A second start first tears down the running server, routes and observer, so start can be
    // called again after a failure.
    stop();
    error_.clear();
    FileResult failure;
    // An empty token means it could neither be read nor created; the failure text is in GBK and
    // converted for error().
    if (ensure_console_token(controller_.data_dir(), failure).empty()) {
        error_ = "无法建立网页控制台的访问令牌：" + utf8_from_gbk(file_failure_text(failure));
        return false;
    }
    // A copy, so the caller's options keep their empty address, port and TLS fields.
    HttpServerOptions limits = options.limits;
    if (!read_console_tls(controller_.data_dir(), limits.tls_certificate, limits.tls_key, error_)) {
        return false;
    }
    limits.address = options.address.host;
    limits.port = options.address.port;
    tls_ = !limits.tls_certificate.empty();

    // The lambda asks for the token on every check, so a token changed in the settings file
    // applies without a restart.
    access_ = std::make_unique<ConsoleAccess>([this] { return current_token(); });
    routes_ = std::make_unique<ConsoleRoutes>(
        ConsoleParts{controller_, events_, *access_, options.version, options.resolve});
    // Registered before listening so no event is missed; observing_ lets stop() remove the
    // observer even when the server fails to start.
    controller_.add_observer(&events_);
    observing_ = true;
    ConsoleRoutes* routes = routes_.get();
    // The raw routes pointer stays valid because stop() stops the server, which ends every call
    // into this lambda, before it resets routes_.
    if (!server_.start(limits, [routes](std::shared_ptr<HttpExchange> exchange) {
            routes->handle(exchange);
        })) {
        error_ = "网页控制台无法在 " + options.address.text() + " 上监听：" + server_.error();
        stop();
        return false;
    }
    address_ = options.address;
    // The port the server actually bound, so asking for port 0 yields the one the system chose.
    address_.port = server_.port();
    return true;
}

void ConsoleService::stop() {
    // The server first: no request reaches the routes after it; then the routes' threads end.
    server_.stop();
    routes_.reset();
    // Reset after the routes, which hold a reference to *access_.
    access_.reset();
    if (observing_) {
        controller_.remove_observer(&events_);
        observing_ = false;
    }
}

// Runs the teardown on a helper thread while this thread keeps handling its events every 2 ms;
// doing the teardown here directly could wait for table operations that only this thread's events
// let finish.
void ConsoleService::stop(EventPump& events) {
    std::atomic<bool> done{false};
    std::thread stopping([this, &done] {
        stop();
        done = true;
    });
    while (!done) {
        events.process_pending_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stopping.join();
}

bool ConsoleService::running() const {
    return server_.running();
}

std::string ConsoleService::url() const {
    return address_.url(tls_);
}

}  // namespace korvane
