// The window's web console: served from the window's process as 配置.ini's section
// 网页控制台 says, over the window's own controller and table.
#include <QPushButton>

#include "app/console_settings_dialog.h"
#include "app/main_window.h"
#include "app/qt_event_pump.h"
#include "app/qt_text.h"
#include "app/status_panel.h"
#include "cli/cli_options.h"
#include "text/code_page.h"

namespace korvane {

// Whatever serves now is stopped first, so moving to a new address never leaves two services
// listening; the stop is handed a Qt event pump.
void MainWindow::apply_console_settings(const ConsoleSettings& settings) {
    if (console_) {
        QtEventPump events;
        console_->stop(events);
    }
    if (!settings.enabled) {
        // The "closed" event is logged only when a console was serving; turning off a console that
        // was already off writes nothing to the panel.
        if (console_) status_panel_->add_event(now_local(), {}, gbk("网页控制台已关闭"), {});
        console_.reset();
        return;
    }
    // A listening address that does not parse shows a box and returns, so nothing new starts; the
    // service stopped above is not started again.
    const std::optional<ServeAddress> address = parse_serve_address(settings.address);
    if (!address) {
        dialogs_->message(gbk("网页控制台没有开启：监听地址“") + gbk_from_utf8(settings.address) +
                              gbk("”不是 [地址:]端口"),
                          gbk("提示"), MessageButtons::ok);
        return;
    }
    // The service object is reused when there is one (it was stopped above); a new one over the
    // window's controller is made only the first time.
    if (!console_) console_ = std::make_unique<ConsoleService>(*controller_);
    ConsoleServeOptions serving;
    serving.address = *address;
    serving.version = cli_version_number();
    // On a failed start the error is read before the reset, since the reset destroys the service
    // that holds it.
    if (!console_->start(serving)) {
        dialogs_->message(gbk("网页控制台没有开启：") + gbk_from_utf8(console_->error()),
                          gbk("提示"), MessageButtons::ok);
        console_.reset();
        return;
    }
    Text line = gbk("网页控制台：") + gbk_from_utf8(console_->url());
    // The warning is added only when the address is not loopback and the service has no TLS.
    if (!address->loopback() && !console_->tls()) {
        line += gbk("（对外开放而没有 TLS：令牌和数据以明文传输，请设证书或用带 TLS 的反向代理）");
    }
    status_panel_->add_event(now_local(), {}, line, {});
}

void MainWindow::open_console_settings() {
    const QString serving = console_ ? QString::fromStdString(console_->url()) : QString();
    if (const std::optional<ConsoleSettings> saved =
            edit_console_settings(data_dir_, serving, this)) {
        apply_console_settings(*saved);
    }
}

}  // namespace korvane
