// Runs the manual add and the one-click extraction on a worker thread, so the window keeps
// answering while their requests wait. The procedures stay the straight sequences of steps
// they are; each of their operations on the form, the table and the dialogs is carried out
// on the window's thread. While one runs, the three buttons that start one are disabled and
// a busy strip says what it waits for, with a way to cancel it.
#pragma once

#include <QObject>

#include "adding/promotion_text.h"
#include "app/background_job.h"
#include "text/text.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace korvane {

class MainWindow;

class AddRunner final : public QObject {
    Q_OBJECT
  public:
    explicit AddRunner(MainWindow& window);
    // Cancels what runs and waits for its worker, which never waits for this thread once
    // cancelled.
    ~AddRunner() override;

    void start_add();                     // 按钮1
    void start_one_click(bool then_add);  // 按钮4 (fill) and 按钮5 (fill and add)
    // Aborts the request in flight at once; nothing more is written or added, and the
    // buttons come back.
    void cancel();
    bool busy() const { return current_ != nullptr; }
    // The strip's text while busy ("正在检测商品…"), or the last notice once idle.
    QString status_text() const;

    // Tests: where short links are resolved (the default walks the chain on the network).
    void set_resolver(ClickLinkResolver resolver) { resolver_ = std::move(resolver); }

  signals:
    void busy_changed(bool busy);

  private:
    void begin(const QString& stage_text);
    void end(const BackgroundJobs::Job& run);
    void set_buttons_enabled(bool enabled);
    void show_stage(const BackgroundJobs::Job& run, const QString& text);

    MainWindow& window_;
    QLineEdit* qq_;
    QLineEdit* product_;
    QLineEdit* coupon_;
    QLineEdit* title_;
    QWidget* strip_;
    QLabel* strip_label_;
    ClickLinkResolver resolver_;
    BackgroundJobs::Job current_;
    // Last: its workers end before anything they use.
    BackgroundJobs jobs_{this};
};

}  // namespace korvane
