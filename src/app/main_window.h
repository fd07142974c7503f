// The main window "窗口": the watch table, the monitoring controls, the add form, the
// one-click group, the status panel and the search bar, each under its layout name so that
// tests and tools find it by name. The window resizes (see window_layout.h) and remembers
// its view; the table's view filters and sorts without changing the table.
#pragma once

#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "alerts/alert_event.h"
#include "app/background_job.h"
#include "app/close_prompt_exit.h"
#include "app/start_at_login.h"
#include "console/console_service.h"
#include "console/console_settings.h"
#include "control/monitor_controller.h"
#include "host/clipboard.h"
#include "host/dialogs.h"
#include "host/link_opener.h"
#include "watchlist/status_events.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QComboBox;

namespace korvane {

class AddRunner;
class DesktopNotices;
class IntervalBox;
class QtWatchTable;
class StatusFeed;
class StatusPanel;
class ViewSettingsKeeper;
class WatchTableProxy;
class WatchTableView;

class MainWindow final : public QWidget {
    Q_OBJECT
  public:
    explicit MainWindow(std::filesystem::path data_dir, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Interval box, list file, then the tray step: run once before the window is first shown.
    // Leftovers of saves cut short earlier are removed first.
    void run_creation_sequence();

    // How the exit choice ends the program: the table saved first, within kExitSaveLimit, the
    // history written and the queued alert pushes delivered or failed for good, within
    // kExitPushLimit, then the process ends at once.
    ProcessEnd process_end();
    static constexpr std::chrono::milliseconds kExitSaveLimit{2000};
    static constexpr std::chrono::milliseconds kExitPushLimit{10000};

    // The monitor, the check session and the list file's saver of the window's data folder,
    // over the window's table; the adds and the tests reach them here.
    MonitorController& controller() { return *controller_; }
    QtWatchTable& watch_table() { return *table_model_; }
    WatchTableView& watch_table_view() { return *table_view_; }
    // What the view shows of the table: its filter and order.
    WatchTableProxy& view_model() { return *view_model_; }
    StatusPanel& status_panel() { return *status_panel_; }
    ViewSettingsKeeper& view_settings() { return *view_settings_; }
    QMenu& row_menu() { return *row_menu_; }
    QMenu& tray_menu() { return *tray_menu_; }

    // The last step of the creation sequence; the tray icon installs itself here.
    void set_tray_step(std::function<void()> step) { tray_step_ = std::move(step); }

    static QString caption();

    // What "提醒设置…" opens (the alert settings dialog unless replaced); the button is greyed
    // out when there is nothing to open.
    void set_alert_settings_step(std::function<void()> step);
    // Asks where "导出表格…" writes the table; nullopt when the user cancels. The default is
    // the toolkit's save dialog.
    using ExportFileChooser = std::function<std::optional<std::filesystem::path>()>;
    void set_export_file_chooser(ExportFileChooser chooser);
    // "导出表格…": the rows the view shows, in its order, to a CSV file written off the
    // window's thread; the panel tells when it is written, a box when it could not be.
    void export_table();
    // Selects the row that holds this product and coupon link (the first such row) and shows
    // it, clearing the search when it hides the row. False when no row holds them.
    bool select_row(const RowKey& row);

    void start_monitoring();  // 按钮2
    void stop_monitoring();   // 按钮3
    // The add and the one-click runs (按钮1, 按钮4, 按钮5), off the window's thread.
    AddRunner& adds() { return *adds_; }

    // The desktop notification of each pass's alert events (its tray icon is set by main).
    DesktopNotices& desktop_notices() { return *notices_; }
    // "检测设置": the dialog; on OK the monitor takes the new settings from its next row.
    void open_pacing_settings();
    // "提醒设置": the dialog; on OK the new settings take effect at once.
    void open_alert_settings();
    // What "开机自动启动" starts: by default this program on the default data folder; main
    // names the folder it was given.
    void set_start_command(StartCommand command) { start_command_ = std::move(command); }
    const StartCommand& start_command() const { return start_command_; }
    // The tray menu's own items, after the three the tray controller puts there: a separator,
    // "检测设置", "提醒设置" and "网页控制台".
    void add_tray_menu_items();
    // "网页控制台": the dialog; on OK the console is started, moved or stopped at once.
    void open_console_settings();
    // Serves the console as the settings say (stopping what serves now); a failure to listen
    // is said in a box. The settings file's setting is applied once the list file is loaded.
    void apply_console_settings(const ConsoleSettings& settings);
    // The console this window serves, or null.
    ConsoleService* console() { return console_.get(); }
    // "查看历史": the history window of the selected row.
    void open_row_history();
    // Brings the window up with the row of this product and coupon selected, if it is still
    // in the table.
    void show_row(const Text& product_id, const Text& coupon_link);

  signals:
    // The alert events of one row check, on the window's thread.
    void alerts_raised(const std::vector<korvane::AlertEvent>& events);

  public:
    // What the window's commands use for boxes, the clipboard and the browser; tests hand in
    // their own. The window keeps the Qt ones as defaults.
    void set_host(Dialogs* dialogs, Clipboard* clipboard, LinkOpener* links);
    // For the adds, which run their boxes and read the clipboard through the window's.
    Dialogs& dialogs() { return *dialogs_; }
    Clipboard& clipboard() { return *clipboard_; }

  protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    class ControllerFeed;

    void build_monitor_group();
    void build_add_group();
    void build_one_click_group();
    void build_status_frame();
    void build_busy_strip();
    void build_filter_bar();
    void build_header();
    void tidy_texts();
    void build_row_menu();
    void update_row_menu();
    // A message box from any thread, shown on the window's thread.
    void tell_later(const Text& text);
    void build_controller();
    // Alert settings from the settings file into the alerts and the desktop notices.
    void reload_alert_settings();
    // The desktop notices as the alerts' settings say.
    void follow_alert_settings();
    // The desktop notifications' quiet hours, from the controller's pacing settings.
    void follow_pacing_settings();
    QString interval_box_text() const;
    template <class W>
    W* named(const char* name) const;
    template <class Command>
    void run_row_command(Command command);

    std::filesystem::path data_dir_;
    QtWatchTable* table_model_ = nullptr;
    WatchTableProxy* view_model_ = nullptr;
    WatchTableView* table_view_ = nullptr;
    StatusPanel* status_panel_ = nullptr;
    StatusFeed* status_feed_ = nullptr;
    ViewSettingsKeeper* view_settings_ = nullptr;
    std::function<void()> alert_settings_step_;
    StartCommand start_command_ = running_start_command(std::nullopt);
    ExportFileChooser export_file_chooser_;
    QMenu* row_menu_ = nullptr;
    QMenu* tray_menu_ = nullptr;
    std::function<void()> tray_step_;
    std::unique_ptr<Dialogs> own_dialogs_;
    std::unique_ptr<Clipboard> own_clipboard_;
    std::unique_ptr<LinkOpener> own_links_;
    Dialogs* dialogs_ = nullptr;
    Clipboard* clipboard_ = nullptr;
    LinkOpener* links_ = nullptr;
    bool shown_once_ = false;
    DesktopNotices* notices_ = nullptr;
    // The feed before the controller whose threads call it: it outlives them.
    std::unique_ptr<ControllerObserver> feed_;
    std::unique_ptr<MonitorController> controller_;
    // After the controller it serves, so it ends first.
    std::unique_ptr<ConsoleService> console_;
    AddRunner* adds_ = nullptr;
    IntervalBox* interval_box_ = nullptr;
    // The export's writer; last, so it ends before anything it reports to.
    BackgroundJobs jobs_{this};
};

}  // namespace korvane
