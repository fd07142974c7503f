/*
 * Runs the window's add actions on a background job so the window stays responsive: a manual add,
 * and filling the form from copied promotion text, with an optional add after it. AddRunner wires
 * the buttons, shows the busy strip, starts runs in jobs_ and keeps the running one in current_.
 * Only one run is meant to be active at a time; end() restores the buttons and strip only for the
 * run that is still current. The worker sees the window only through the Worker* adapters: they
 * are built from state read on the window's thread. Each later read or write goes back to that
 * thread through the JobLink, either with call, whose result the worker waits for, or with post.
 */
#include "app/add_runner.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "adding/click_link.h"
#include "adding/manual_add.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/qt_watch_table.h"
#include "control/monitor_controller.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// How long a notice ("剪贴板中没有链接") stays in the strip once a run has ended.
constexpr int kNoticeMs = 8000;

// The add form as the worker sees it: the boxes as they were when the run began (read on the
// window's thread), and writes that reach the window in order. A write lands only on a box
// that still shows what the run believes it shows, so whatever the user types meanwhile is
// never overwritten.
class WorkerForm final : public AddForm {
  public:
    struct Box {
        // A QPointer goes null if the box is destroyed during the run, so queued writes and focus
        // requests on it do nothing.
        QPointer<QLineEdit> edit;
        QString shown;  // what the run believes the box shows
        Text text;      // the same as system text
    };

    // Built in start_add on the window's thread, so reading the boxes here is done there; a null
    // edit counts as an empty box.
    explicit WorkerForm(std::array<QLineEdit*, 4> edits) {
        for (size_t i = 0; i < boxes_.size(); ++i) {
            boxes_[i].edit = edits[i];
            boxes_[i].shown = edits[i] ? edits[i]->text() : QString();
            boxes_[i].text = to_text(boxes_[i].shown);
        }
    }

    // The job whose posts carry the writes; on its thread, before the first write.
    void attach(const JobLink& job) { job_ = &job; }

    Text qq() override { return boxes_[0].text; }
    Text product_link() override { return boxes_[1].text; }
    Text coupon_link() override { return boxes_[2].text; }
    Text title() override { return boxes_[3].text; }
    void set_qq(const Text& text) override { write(boxes_[0], text); }
    void set_product_link(const Text& text) override { write(boxes_[1], text); }
    void set_coupon_link(const Text& text) override { write(boxes_[2], text); }
    void set_title(const Text& text) override { write(boxes_[3], text); }
    // Posted rather than called: the worker does not wait for the focus change.
    void focus_qq() override {
        job_->post([edit = boxes_[0].edit] {
            if (edit) edit->setFocus(Qt::OtherFocusReason);
        });
    }
    // The runner keeps the buttons disabled for the whole run.
    void set_add_enabled(bool) override {}

  private:
    // Each write expects what the previous write left, so writes chain in order. For example, A to
    // B expects A, and B to C expects B. If the user has typed X meanwhile, neither write matches
    // and both are skipped. The worker's own copy still advances, so later reads return what the
    // run wrote.
    void write(Box& box, const Text& text) {
        const QString next = to_qstring(text);
        job_->post([edit = box.edit, expected = box.shown, next] {
            if (edit && edit->text() == expected) edit->setText(next);
        });
        box.shown = next;
        box.text = text;
    }

    const JobLink* job_ = nullptr;
    std::array<Box, 4> boxes_;
};

class WorkerDialogs final : public Dialogs {
  public:
    WorkerDialogs(const JobLink& job, MainWindow& window) : job_(job), window_(window) {}

    // The default (ok for an ok-only box, otherwise no) is what comes back if call does not run
    // the lambda. Capturing by reference relies on call waiting for it.
    MessageAnswer message(const Text& text, const Text& title, MessageButtons buttons) override {
        MessageAnswer answer =
            buttons == MessageButtons::ok ? MessageAnswer::ok : MessageAnswer::no;
        job_.call([&] { answer = window_.dialogs().message(text, title, buttons); });
        return answer;
    }
    bool input_integer(const Text& prompt, const Text& title, const Text& initial,
                       int& value) override {
        bool accepted = false;
        // value is updated through the reference on the window's thread while the worker waits.
        job_.call(
            [&] { accepted = window_.dialogs().input_integer(prompt, title, initial, value); });
        return accepted;
    }

  private:
    const JobLink& job_;
    MainWindow& window_;
};

// The window's table, each operation carried out on the window's thread.
class WorkerTable final : public WatchTable {
  public:
    WorkerTable(const JobLink& job, WatchTable& table) : job_(job), table_(table) {}

    int row_count() const override {
        return on_ui(0, [&] { return table_.row_count(); });
    }
    int insert_row(int index) override {
        return on_ui(-1, [&] { return table_.insert_row(index); });
    }
    void set_cell(int row, int column, const Text& text) override {
        job_.call([&] { table_.set_cell(row, column, text); });
    }
    Text get_cell(int row, int column) const override {
        return on_ui(Text{}, [&] { return table_.get_cell(row, column); });
    }
    void set_row_image(int row, int image) override {
        job_.call([&] { table_.set_row_image(row, image); });
    }
    void delete_row(int row) override {
        job_.call([&] { table_.delete_row(row); });
    }
    void delete_all_rows() override {
        job_.call([&] { table_.delete_all_rows(); });
    }
    int current_selection() const override {
        return on_ui(-1, [&] { return table_.current_selection(); });
    }
    void append_rows(std::vector<WatchEntry> rows) override {
        job_.call([&] { table_.append_rows(std::move(rows)); });
    }
    void visit_rows(const std::function<void(const CellViews&)>& visit) const override {
        job_.call([&] { table_.visit_rows(visit); });
    }
    // The whole step runs as one call on the window's thread, so no other window-thread work lands
    // between its table operations.
    void run_atomically(const std::function<void()>& step) override { job_.call(step); }

  private:
    // result starts as the fallback, so the fallback is returned whenever call does not run the
    // lambda, for example -1 for a row index.
    template <class R, class F>
    R on_ui(R fallback, F f) const {
        R result = std::move(fallback);
        job_.call([&] { result = f(); });
        return result;
    }

    const JobLink& job_;
    WatchTable& table_;
};

// Saves through the window's saver, on its thread. Posted even for a run stopped since: the
// row it saves for is in the table.
class WorkerSaver final : public TableSaver {
  public:
    WorkerSaver(const JobLink& job, MainWindow& window) : job_(job), window_(window) {}
    // Ignores the table passed in and saves the controller's table on the window's thread.
    // post_always lets a cancelled run still persist the row it already inserted.
    void save(const WatchTable&) override {
        job_.post_always([&window = window_] { window.controller().save_table(); });
    }
    void remove() override {
        job_.post_always([&window = window_] { window.controller().saver().remove(); });
    }

  private:
    const JobLink& job_;
    MainWindow& window_;
};

// Holds a copy of the clipboard text taken on the window's thread; set_text changes only this
// copy, never the system clipboard.
class TextClipboard final : public Clipboard {
  public:
    explicit TextClipboard(Text text) : text_(std::move(text)) {}
    Text text() override { return text_; }
    void set_text(const Text& text) override { text_ = text; }

  private:
    Text text_;
};

// Looks a child up by object name; the result is null when the window has no such child, which is
// why every caller checks it.
template <class W>
W* named(MainWindow& window, const char* name) {
    return window.findChild<W*>(QString::fromUtf8(name));
}

QString stage_text(AddStage stage) {
    return QString::fromUtf8(stage == AddStage::checking_item ? "正在检测商品…"
                                                              : "正在检测优惠券…");
}

}  // namespace

// Each widget and button is found by object name. A button that is missing is simply not
// connected, and a missing label or strip turns the matching display steps into no-ops.
AddRunner::AddRunner(MainWindow& window)
    : QObject(&window),
      window_(window),
      qq_(named<QLineEdit>(window, "编辑框1")),
      product_(named<QLineEdit>(window, "编辑框2")),
      coupon_(named<QLineEdit>(window, "编辑框3")),
      title_(named<QLineEdit>(window, "编辑框5")),
      strip_(named<QWidget>(window, "忙碌条")),
      strip_label_(named<QLabel>(window, "忙碌提示")) {
    if (auto* button = named<QPushButton>(window, "按钮1"))
        connect(button, &QPushButton::clicked, this, [this] { start_add(); });
    if (auto* button = named<QPushButton>(window, "按钮4"))
        connect(button, &QPushButton::clicked, this, [this] { start_one_click(false); });
    if (auto* button = named<QPushButton>(window, "按钮5"))
        connect(button, &QPushButton::clicked, this, [this] { start_one_click(true); });
    if (auto* button = named<QPushButton>(window, "取消按钮"))
        connect(button, &QPushButton::clicked, this, [this] { cancel(); });
}

AddRunner::~AddRunner() = default;

QString AddRunner::status_text() const {
    return strip_label_ ? strip_label_->text() : QString();
}

// Only the three start buttons are toggled; the cancel button is shown and hidden separately in
// begin and end.
void AddRunner::set_buttons_enabled(bool enabled) {
    for (const char* name : {"按钮1", "按钮4", "按钮5"}) {
        if (auto* button = named<QPushButton>(window_, name)) button->setEnabled(enabled);
    }
}

void AddRunner::show_stage(const BackgroundJobs::Job& run, const QString& text) {
    // Drops a stage posted by a run that has since ended or been cancelled, so a late message
    // cannot overwrite 已取消 or a newer run's text.
    if (run != current_ || !strip_label_) return;
    strip_label_->setText(text);
}

void AddRunner::begin(const QString& stage_text) {
    set_buttons_enabled(false);
    if (strip_label_) strip_label_->setText(stage_text);
    if (auto* button = named<QPushButton>(window_, "取消按钮")) button->show();
    if (strip_) strip_->show();
    emit busy_changed(true);
}

void AddRunner::end(const BackgroundJobs::Job& run) {
    // A stale run is ignored, so end may be reached twice for one run (by cancel and by the
    // worker's final post) without undoing a newer run.
    if (run != current_) return;
    current_.reset();
    set_buttons_enabled(true);
    if (auto* button = named<QPushButton>(window_, "取消按钮")) button->hide();
    // Progress texts end in "…" and are cleared; a notice such as 已取消 or a cause stays, and the
    // strip stays visible for it.
    if (strip_label_ && strip_label_->text().endsWith(QString::fromUtf8("…"))) {
        strip_label_->clear();
    }
    if (strip_ && (!strip_label_ || strip_label_->text().isEmpty())) strip_->hide();
    // A notice left in the strip goes after a while, unless another run took the strip.
    QTimer::singleShot(kNoticeMs, this, [this] {
        if (current_ || !strip_) return;
        strip_->hide();
        if (strip_label_) strip_label_->clear();
    });
    emit busy_changed(false);
}

void AddRunner::cancel() {
    if (!current_) return;
    // Copied before end, because end resets current_. The window is freed at once, without waiting
    // for the worker to notice the cancel flag.
    const BackgroundJobs::Job run = current_;
    BackgroundJobs::cancel(run);
    if (strip_label_) strip_label_->setText(QString::fromUtf8("已取消"));
    end(run);
}

void AddRunner::start_add() {
    if (busy()) return;
    begin(QString::fromUtf8("正在添加…"));
    // What the run needs of the window, taken here on the window's thread.
    auto form = std::make_shared<WorkerForm>(std::array{qq_, product_, coupon_, title_});
    const PageProbes probes = window_.controller().probes();
    // current_ holds the started job, so the busy check, show_stage and end can recognise this
    // run.
    current_ = jobs_.start([this, form, probes](const JobLink& job) {
        form->attach(job);
        WorkerDialogs dialogs(job, window_);
        WorkerTable table(job, window_.watch_table());
        WorkerSaver saver(job, window_);
        ManualAddContext context{*form, table, saver, dialogs, probes};
        context.stop = job.cancel_flag();
        context.on_stage = [&](AddStage stage) {
            job.post([this, job, stage] { show_stage(job.job(), stage_text(stage)); });
        };
        // Blocks the worker until the add finishes or sees the stop flag; all window access inside
        // goes through the adapters above.
        ManualAdd(context);
        // post_always makes sure the buttons come back even after a cancel; if cancel already
        // ended the run, this end is ignored.
        job.post_always([this, job] { end(job.job()); });
    });
}

void AddRunner::start_one_click(bool then_add) {
    if (busy()) return;
    begin(QString::fromUtf8("正在读取复制的文案…"));
    auto form = std::make_shared<WorkerForm>(std::array{qq_, product_, coupon_, title_});
    // Snapshot of the clipboard, read on the window's thread; the worker never touches the real
    // clipboard.
    auto clipboard = std::make_shared<TextClipboard>(window_.clipboard().text());
    const PageProbes probes = window_.controller().probes();
    const std::shared_ptr<ProbeGate> gate = window_.controller().gate();
    // When a resolver is set, it replaces the network resolution of short links and receives every
    // link.
    const ClickLinkResolver test_resolver = resolver_;
    current_ = jobs_.start(
        [this, form, clipboard, probes, gate, test_resolver, then_add](const JobLink& job) {
            form->attach(job);
            const auto say = [&](const QString& text) {
                job.post([this, job, text] { show_stage(job.job(), text); });
            };
            TransferError short_link_error = TransferError::none;
            // short_link_error is filled through chain.error by the resolution and later read by
            // promotion_text_cause, so the cause can blame a failed short link.
            const ClickLinkResolver resolve = [&](const Text& link) {
                if (test_resolver) return test_resolver(link);
                ClickLinkRun chain;
                chain.stop = job.cancel_flag();
                chain.gate = gate.get();
                chain.error = &short_link_error;
                // Progress as request and most, for example 正在解析短链接 2/5….
                chain.on_request = [&](int request, int most) {
                    say(QString::fromUtf8("正在解析短链接 %1/%2…").arg(request).arg(most));
                };
                return ResolveClickLink(link, chain);
            };
            const PromotionTextResult found = FillFromPromotionText(*clipboard, *form, resolve);

            const Text cause = promotion_text_cause(found, "剪贴板中", short_link_error);
            // The add is skipped after a cancel; otherwise the fill's cause goes into
            // empty_product_cause so ManualAdd can explain an empty product link.
            if (then_add && !job.cancelled()) {
                WorkerDialogs dialogs(job, window_);
                WorkerTable table(job, window_.watch_table());
                WorkerSaver saver(job, window_);
                ManualAddContext context{*form, table, saver, dialogs, probes};
                context.stop = job.cancel_flag();
                context.empty_product_cause = cause;
                context.on_stage = [&](AddStage stage) { say(stage_text(stage)); };
                ManualAdd(context);
            } else if (!cause.empty()) {
                // Filling alone shows no box: the strip tells what the text lacked.
                say(to_qstring(cause));
            }
            // Same role as in start_add: the final end always reaches the window thread.
            job.post_always([this, job] { end(job.job()); });
        });
}

}  // namespace korvane
