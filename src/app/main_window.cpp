/*
 * Builds and runs the monitor's main window: a watch table model, a sorting and filtering proxy
 * and view over it, the control groups, status frame, filter bar, header and row menu, then the
 * status feed, controller and add runner. Controls get object names and are found again through
 * named(), so those names are the lookup keys. After construction the caller runs
 * run_creation_sequence to load settings and the list. process_end supplies the exit save, and the
 * destructor stops adds, console and controller while pumping events. Dialogs, clipboard and link
 * opening go through pointers that default to owned Qt objects and that set_host can swap.
 */
#include "app/main_window.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "app/add_runner.h"
#include "app/background_job.h"
#include "app/desktop_notices.h"
#include "app/interval_box.h"
#include "app/qt_event_pump.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/qt_watch_table.h"
#include "app/row_colour_delegate.h"
#include "app/status_feed.h"
#include "app/status_panel.h"
#include "app/text_fit.h"
#include "app/view_settings_keeper.h"
#include "app/watch_table_proxy.h"
#include "app/watch_table_view.h"
#include "app/window_layout.h"
#include "control/monitor_controller.h"
#include "files/file_failure_text.h"
#include "files/file_io.h"
#include "files/path_text.h"
#include "files/save_leftovers.h"
#include "shell/settings_file.h"
#include "text/code_page.h"
#include "watchlist/list_file_messages.h"
#include "watchlist/row_commands.h"
#include "watchlist/table_csv.h"

namespace korvane {

QString MainWindow::caption() {
    return QString::fromUtf8("Korvane跑单监视器V1.5版  官网: korvane.example  交流群: 10001");
}

// dialogs_, clipboard_ and links_ start out pointing at the owned Qt objects; set_host may
// redirect them later.
MainWindow::MainWindow(std::filesystem::path data_dir, QWidget* parent)
    : QWidget(parent),
      data_dir_(std::move(data_dir)),
      own_dialogs_(std::make_unique<QtDialogs>()),
      own_clipboard_(std::make_unique<QtClipboard>()),
      own_links_(std::make_unique<QtLinkOpener>()),
      dialogs_(own_dialogs_.get()),
      clipboard_(own_clipboard_.get()),
      links_(own_links_.get()) {
    setObjectName(QString::fromUtf8("窗口"));
    setWindowTitle(caption());
    setMinimumSize(minimum_window_size());
    const Rect& r = kDefaultWindowRect;
    setGeometry(r.x, r.y, r.width, r.height);

    // The selection model is handed the proxy too: once the view is sorted or filtered, a view row
    // is no longer the table row of the same number.
    table_model_ = new QtWatchTable(this);
    view_model_ = new WatchTableProxy(*table_model_, this);
    table_view_ = make_control<WatchTableView>(this, "检测表");
    table_view_->setModel(view_model_);
    table_model_->set_selection_model(table_view_->selectionModel(), view_model_);

    // Order matters here. The filter bar and header connect to view_model_, the status frame
    // creates status_panel_ for the StatusFeed below, and tidy_texts runs only after every named
    // control exists.
    build_monitor_group();
    build_add_group();
    build_one_click_group();
    build_status_frame();
    build_busy_strip();
    build_filter_bar();
    build_header();

    build_row_menu();
    table_view_->setItemDelegate(new RowColourDelegate(table_view_));
    tidy_texts();

    status_feed_ = new StatusFeed(*table_model_, *status_panel_, this);
    build_controller();
    adds_ = new AddRunner(*this);
    // Escape cancels a running add from anywhere in the active window, not only when the busy
    // strip has focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, adds_, &AddRunner::cancel);
    connect(named<QPushButton>("按钮2"), &QPushButton::clicked, this,
            [this] { start_monitoring(); });
    connect(named<QPushButton>("按钮3"), &QPushButton::clicked, this,
            [this] { stop_monitoring(); });
    tray_menu_ = new QMenu(this);
    tray_menu_->setObjectName(QString::fromUtf8("托盘菜单"));
    // The keeper is only created here; it restores the header in run_creation_sequence and flushes
    // in process_end.
    view_settings_ = new ViewSettingsKeeper(this, table_view_->horizontalHeader(), data_dir_);
}

MainWindow::~MainWindow() {
    delete adds_;  // its workers end before the table and the saver they use
    adds_ = nullptr;
    // A worker may be waiting on a table operation of this thread: keep events running
    // until it has seen its stop.
    QtEventPump events;
    // The console's requests may wait on this thread's table: events run while it ends.
    if (console_) console_->stop(events);
    // The controller shuts down last, after the console whose requests may still be calling into
    // the table.
    controller_->shut_down(events);
}

// Searches all descendants by object name, and findChild yields null when nothing matches. Most
// callers dereference the result, so the names used here must match those given to make_control.
template <class W>
W* MainWindow::named(const char* name) const {
    return findChild<W*>(QString::fromUtf8(name));
}

QString MainWindow::interval_box_text() const {
    return named<QLineEdit>("编辑框4")->text();
}

// A failed save is only reported; the interval in the box still drives this run. Settings are
// reloaded before controller_->start, so the first round already uses the files' current values.
void MainWindow::start_monitoring() {
    const FileResult saved = interval_box_->save();
    if (!saved) {
        // The monitor starts all the same, with the interval in the box.
        dialogs_->message(
            gbk("检测间隔没有保存到配置文件,下次启动时不会记住:") + "\n" + file_failure_text(saved),
            gbk("提示"), MessageButtons::ok);
    }
    // Button 2 stays disabled until stop_monitoring enables it again, so start cannot be pressed
    // twice.
    named<QPushButton>("按钮2")->setEnabled(false);
    named<QLabel>("透明标签4")->setText(QString::fromUtf8("监视中…"));
    // A user may have edited the file by hand.
    reload_alert_settings();
    controller_->reload_pacing_settings();
    follow_pacing_settings();
    status_feed_->monitoring_started();
    controller_->start();
}

void MainWindow::stop_monitoring() {
    // The controller is stopped before the controls change, so the label reading 已停止 follows an
    // actual stop.
    controller_->stop();
    named<QPushButton>("按钮2")->setEnabled(true);
    named<QLabel>("透明标签4")->setText(QString::fromUtf8("已停止!"));
    status_feed_->monitoring_stopped();
}

void MainWindow::build_monitor_group() {
    auto* group = make_control<QGroupBox>(this, "分组框2", "控制区");
    make_control<QPushButton>(group, "按钮2", "开始监视");
    make_control<QPushButton>(group, "按钮3", "停止监视");
    auto* status_group = make_control<QGroupBox>(group, "分组框3", "状态");
    auto* status = make_control<QLabel>(status_group, "透明标签4", "未开始");
    status->setAlignment(Qt::AlignCenter);
    make_control<QLabel>(group, "透明标签5", "检测循环间隔↓");
    // The "10" is only a placeholder: interval_box_->load() replaces it with the settings file's
    // value during run_creation_sequence.
    interval_box_ = new IntervalBox(make_control<QLineEdit>(group, "编辑框4", "10"), data_dir_);
    make_control<QLabel>(group, "透明标签6", "分钟检测1次");
}

void MainWindow::build_add_group() {
    auto* group = make_control<QGroupBox>(this, "分组框1", "添加信息    (监视中也可以添加商品)");
    make_control<QLabel>(group, "透明标签1", "商家Q Q:");
    make_control<QLineEdit>(group, "编辑框1");
    make_control<QLabel>(group, "透明标签2", "商品连接:");
    make_control<QLineEdit>(group, "编辑框2");
    make_control<QLabel>(group, "透明标签7", "商品标题:");
    make_control<QLineEdit>(group, "编辑框5");
    make_control<QLabel>(group, "透明标签3", "领券地址:");
    make_control<QLineEdit>(group, "编辑框3");
    make_control<QPushButton>(group, "按钮1", "添加");
}

void MainWindow::build_one_click_group() {
    auto* group = make_control<QGroupBox>(this, "分组框4", "(自动获取/连接/优惠券/标题) ");
    make_control<QPushButton>(group, "按钮4", "一键自动获取已复制文案信息【手动点添加】");
    make_control<QLabel>(group, "透明标签9", "如果需要设置商家QQ请点↑,不需设置则点↓");
    make_control<QPushButton>(group, "按钮5", "一键自动获取已复制文案信息【直接添加】");
    auto* hint = make_control<QLabel>(group, "透明标签8",
                                      "请复制整个文案信息后 按一下 上边的按钮 即可自动获取 "
                                      "你复制的文案中的 商品连接 优惠券地址 商品标题。"
                                      "商家QQ请自行填写即可。");
    hint->setWordWrap(true);
    // The clipboard text is read directly; the layout's scratch box stays, never shown.
    make_control<QLineEdit>(group, "编辑框6")->hide();
}

void MainWindow::build_busy_strip() {
    // Below the add groups: what a running add waits for, and the way to cancel it.
    auto* strip = make_control<QFrame>(this, "忙碌条");
    strip->setFrameShape(QFrame::StyledPanel);
    make_control<QLabel>(strip, "忙碌提示");
    make_control<QPushButton>(strip, "取消按钮", "取消")->hide();
    strip->hide();
}

void MainWindow::build_filter_bar() {
    // Below the status frame: the search text and the state the view shows rows of.
    auto* bar = make_control<QWidget>(this, "筛选条");
    auto* label = make_control<QLabel>(bar, "查找标签", "查找:");
    auto* search = make_control<QLineEdit>(bar, "搜索框");
    label->setBuddy(search);
    search->setPlaceholderText(QString::fromUtf8("标题/ID/QQ/领券地址"));
    search->setClearButtonEnabled(true);
    auto* states = make_control<QComboBox>(bar, "状态筛选");
    const struct {
        const char* text;
        StateFilter state;
    } choices[] = {
        {"全部状态", StateFilter::all},
        {"状态正常", StateFilter::valid},
        {"优惠券不存在,或领光", StateFilter::gone},
        {"检测失败", StateFilter::failed},
        {"未检测", StateFilter::unchecked},
    };
    // Each item carries its StateFilter as an int, and the slot below reads it back by index.
    // Index 0 is 全部状态, which select_row relies on when it resets the filter.
    for (const auto& choice : choices)
        states->addItem(QString::fromUtf8(choice.text), static_cast<int>(choice.state));
    // The proxy refilters on every change of the text, including a press of the clear button.
    connect(search, &QLineEdit::textChanged, view_model_, &WatchTableProxy::set_search_text);
    connect(states, &QComboBox::currentIndexChanged, this, [this, states](int at) {
        view_model_->set_state_filter(static_cast<StateFilter>(states->itemData(at).toInt()));
    });
    auto* find = new QShortcut(QKeySequence::Find, this);
    // The platform's Find key moves to the search box and selects its text, so typing replaces the
    // old search.
    connect(find, &QShortcut::activated, search, [search] {
        search->setFocus(Qt::ShortcutFocusReason);
        search->selectAll();
    });
}

void MainWindow::tidy_texts() {
    // The add form's captions end at their boxes, level with the boxes' text.
    for (const char* name : {"透明标签1", "透明标签2", "透明标签7", "透明标签3"})
        named<QLabel>(name)->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    for (const char* name : {"透明标签5", "透明标签6"})
        named<QLabel>(name)->setAlignment(Qt::AlignCenter);
    // Polishing first applies the style's fonts, so fit_texts measures the texts as they will be
    // drawn.
    ensurePolished();
    // The layout's fixed-size controls; the status panel sizes its own to their texts.
    std::vector<QWidget*> placed;
    // Only controls that have a valid default place in the layout are fitted; any control without
    // one is left out.
    for (QWidget* control : findChildren<QWidget*>()) {
        if (default_place(control->objectName().toUtf8().constData()).isValid()) {
            placed.push_back(control);
        }
    }
    fit_texts(placed);
    centre_text_in(named<QLabel>("透明标签4"), named<QGroupBox>("分组框3"));
}

void MainWindow::build_header() {
    QHeaderView* header = table_view_->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    // cycle_sort moves the proxy through its sort states for the clicked column, and that cycle
    // can end unsorted. The header's indicator is then shown, hidden and set to match the proxy,
    // rather than tracked by the header itself.
    connect(header, &QHeaderView::sectionClicked, view_model_, [this, header](int column) {
        view_model_->cycle_sort(column);
        header->setSortIndicatorShown(view_model_->sorted());
        if (view_model_->sorted()) {
            header->setSortIndicator(view_model_->sortColumn(), view_model_->sortOrder());
        }
    });
}

void MainWindow::build_status_frame() {
    auto* frame = make_control<QFrame>(this, "外形框12");
    frame->setFrameShape(QFrame::StyledPanel);
    auto* strip = make_control<QFrame>(frame, "横幅条");
    make_control<QLabel>(strip, "标签6",
                         "欢迎使用Korvane跑单监视器！官网 korvane.example  交流群 10001");
    status_panel_ = new StatusPanel(frame);
    status_panel_->setObjectName(QString::fromUtf8("状态面板"));
    status_panel_->setGeometry(default_place("状态面板"));
    connect(status_panel_, &StatusPanel::event_activated, this,
            [this](const RowKey& row) { select_row(row); });
    connect(status_panel_, &StatusPanel::export_requested, this, [this] { export_table(); });
    connect(status_panel_, &StatusPanel::pacing_settings_requested, this,
            [this] { open_pacing_settings(); });
    connect(status_panel_, &StatusPanel::alert_settings_requested, this, [this] {
        if (alert_settings_step_) alert_settings_step_();
    });
    // The default alert step opens the alert dialog; set_alert_settings_step can replace it, and
    // an empty step disables the panel's button.
    set_alert_settings_step([this] { open_alert_settings(); });
    connect(status_panel_, &StatusPanel::console_settings_requested, this,
            [this] { open_console_settings(); });
}

void MainWindow::set_alert_settings_step(std::function<void()> step) {
    alert_settings_step_ = std::move(step);
    // named() may find no such button, in which case only the step is stored.
    if (auto* button = named<QPushButton>("提醒设置按钮")) {
        button->setEnabled(static_cast<bool>(alert_settings_step_));
    }
}

void MainWindow::set_export_file_chooser(ExportFileChooser chooser) {
    export_file_chooser_ = std::move(chooser);
}

void MainWindow::export_table() {
    std::optional<std::filesystem::path> file;
    // A chooser set by tests or hosts returns the path, or nothing to cancel. Otherwise a save
    // dialog opens, starting at 检测表.csv in the data directory.
    if (export_file_chooser_) {
        file = export_file_chooser_();
    } else {
        const QString start = QFile::decodeName((data_dir_ / "检测表.csv").string().c_str());
        const QString chosen = QFileDialog::getSaveFileName(
            this, QString::fromUtf8("导出表格"), start, QString::fromUtf8("CSV 文件 (*.csv)"));
        if (!chosen.isEmpty())
            file = std::filesystem::path(QFile::encodeName(chosen).toStdString());
    }
    if (!file) return;
    // Rows are taken in view order, so a sorted or filtered view exports exactly what it shows, in
    // that order. For example, a filter showing 3 of 10 rows exports those 3 rows and reports 3.
    std::vector<int> rows;
    rows.reserve(view_model_->rowCount());
    for (int r = 0; r < view_model_->rowCount(); ++r)
        rows.push_back(view_model_->table_row(r));
    // The rows are read here, in one step; the disk is written off the window's thread.
    Bytes bytes = table_csv(*table_model_, rows);
    const auto count = static_cast<int>(rows.size());
    // An export still writing goes on beside this one: the window never waits for the disk.
    jobs_.start([file = *file, bytes = std::move(bytes)](
                    const JobLink&) { return write_file_atomically(file, bytes); },
                [this, file = *file, count](const FileResult& written) {
                    // A failed write is told in a dialog; success is only a notice in the status
                    // feed.
                    if (!written) {
                        dialogs_->message(gbk("表格导出失败:") + "\n" + file_failure_text(written),
                                          gbk("提示"), MessageButtons::ok);
                        return;
                    }
                    status_feed_->on_notice(gbk("表格已导出 ") + text_from_int(count) +
                                            gbk(" 行: ") + text_from_path(file));
                });
}

// Finds the first table row whose product id and coupon link both match the key, and returns false
// when there is none.
bool MainWindow::select_row(const RowKey& key) {
    int table_row = -1;
    for (int r = 0, n = table_model_->rowCount(); r < n && table_row < 0; ++r) {
        if (table_model_->cell_view(r, kColProductId) == key.product_id &&
            table_model_->cell_view(r, kColCouponLink) == key.coupon_link) {
            table_row = r;
        }
    }
    if (table_row < 0) return false;
    // view_row is negative for a row the search or the state filter hides.
    if (view_model_->view_row(table_row) < 0) {
        // The search hides the row: shown again, all rows are.
        named<QLineEdit>("搜索框")->clear();
        named<QComboBox>("状态筛选")->setCurrentIndex(0);
    }
    // The row is mapped again after the filters were cleared; an index that is still invalid means
    // the row cannot be shown.
    const QModelIndex at = view_model_->index(view_model_->view_row(table_row), 0);
    if (!at.isValid()) return false;
    // ClearAndSelect together with Rows selects the whole row and makes it current.
    table_view_->selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_view_->scrollTo(at);
    table_view_->setFocus(Qt::OtherFocusReason);
    return true;
}

void MainWindow::set_host(Dialogs* dialogs, Clipboard* clipboard, LinkOpener* links) {
    // A null argument puts back the owned default, so a host can undo its own replacement.
    dialogs_ = dialogs ? dialogs : own_dialogs_.get();
    clipboard_ = clipboard ? clipboard : own_clipboard_.get();
    links_ = links ? links : own_links_.get();
}

template <class Command>
void MainWindow::run_row_command(Command command) {
    // The context is built on each call, so it picks up any host pointers set_host changed after
    // the menu was made.
    RowCommandContext context{*table_model_, controller_->saver(), *dialogs_, *clipboard_, *links_};
    command(context);
}

void MainWindow::build_row_menu() {
    row_menu_ = new QMenu(this);
    row_menu_->setObjectName(QString::fromUtf8("菜单"));
    const struct {
        const char* text;
        void (*command)(RowCommandContext&);
    } items[] = {
        {"删除", delete_selected_row},        {"调整本信息位置", move_selected_row},
        {"复制整行信息", copy_selected_row},  {"打开商品", open_selected_product},
        {"打开优惠券", open_selected_coupon}, {"清空", clear_table},
    };
    // A separator goes between items, never before the first.
    bool first = true;
    for (const auto& item : items) {
        if (!first) row_menu_->addSeparator();
        first = false;
        // The function pointer is copied out, so the lambda does not refer into the local array.
        auto command = item.command;
        row_menu_->addAction(QString::fromUtf8(item.text), this,
                             [this, command] { run_row_command(command); });
    }
    row_menu_->addSeparator();
    row_menu_->addAction(QString::fromUtf8("查看历史"), this, [this] { open_row_history(); });
    connect(table_view_, &WatchTableView::row_menu_requested, row_menu_, [this](const QPoint& at) {
        update_row_menu();
        row_menu_->popup(at);
    });
}

void MainWindow::update_row_menu() {
    // Commands on a row need one; "清空" acts on the whole table. A position typed for a move
    // is one in the table's own order, which a sorted or filtered view does not show.
    const bool selected = table_model_->current_selection() >= 0;
    // For example, sorted by sales, view row 2 may be table row 7, so a typed position would land
    // somewhere other than it seems. The move therefore stays disabled until the view shows the
    // table's own order.
    const bool own_order = !view_model_->sorted() && !view_model_->filtered();
    for (QAction* action : row_menu_->actions()) {
        // Actions are matched by their text, so a renamed item must be renamed here as well. 查看历史
        // is treated like the row commands and needs a selection.
        if (action->isSeparator() || action->text() == QString::fromUtf8("清空")) continue;
        const bool move = action->text() == QString::fromUtf8("调整本信息位置");
        action->setEnabled(selected && (!move || own_order));
    }
}

void MainWindow::run_creation_sequence() {
    // Leftovers from an interrupted save are removed before the settings and list files are read.
    remove_save_leftovers({settings_file_path(data_dir_), controller_->list_file().file()});
    view_settings_->restore();
    interval_box_->load();
    // The load is given an event pump, so this thread's events keep being handled while it runs.
    QtEventPump events;
    const ListFileLoad load = controller_->load(events);
    // Said once, after the window is up: what the load could not take is kept aside.
    if (const Text partial = list_file_load_text(load); !partial.empty()) tell_later(partial);
    if (const ConsoleSettings console = read_console_settings(data_dir_); console.enabled) {
        apply_console_settings(console);
    }
    // The tray step runs last, once the list is loaded.
    if (tray_step_) tray_step_();
}

ProcessEnd MainWindow::process_end() {
    ProcessEnd end = real_process_end();
    // The keep step runs at exit. The console stops first, since its requests may wait on the
    // table, then the view settings are written, then the controller saves within its limits.
    end.keep = [this] {
        if (console_) {
            QtEventPump events;
            console_->stop(events);
        }
        view_settings_->flush();
        // The table saved, the history written, and queued alerts delivered or failed for
        // good, each within its bound.
        controller_->finish(ExitSave::table, kExitSaveLimit, kExitPushLimit);
    };
    return end;
}

void MainWindow::tell_later(const Text& text) {
    // The call is queued to this object's event loop, so the message box opens after the current
    // work returns; the text is copied into the lambda.
    post_to(this, [this, text] { dialogs_->message(text, gbk("提示"), MessageButtons::ok); });
}

void MainWindow::showEvent(QShowEvent* event) {
    // A zero timer defers fit_to_screen until after this show event, and this happens only on the
    // first show.
    if (!shown_once_) {
        // Only a shown window knows its frame: fitted again if the frame does not fit.
        QTimer::singleShot(0, view_settings_, &ViewSettingsKeeper::fit_to_screen);
    }
    shown_once_ = true;
    QWidget::showEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The controls are placed again on each resize, after the base class has handled the event.
    lay_out(this);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A window the program restores or moves is never left invisible; a minimised one stays
    // minimised. The window system's own moves do not count: some move a maximised window
    // as they take it off the screen, which would undo hiding it.
    if (shown_once_ && !event->spontaneous() && !isMinimized() && !isVisible()) show();
}

}  // namespace korvane
