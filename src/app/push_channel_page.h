// One push channel of the dialog "提醒设置", a tab of its own ("推送1" … "推送5"): its kind,
// where it sends and with which key, the events it takes (推送事件), whether it takes the
// daily report, and "发送测试消息", which sends one test message through this channel as
// typed, from a worker thread, and shows the answer beside it. Only the fields the kind uses
// are shown.
#pragma once

#include <QWidget>
#include <vector>

#include "alerts/push_answer.h"
#include "alerts/push_channels.h"
#include "app/background_job.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvane {

class PushChannelPage final : public QWidget {
    Q_OBJECT
  public:
    // `index` 0 … 4 names the page "推送1" … "推送5".
    explicit PushChannelPage(int index, QWidget* parent = nullptr);
    // Ends a test message still on its way (within a few tens of milliseconds).
    ~PushChannelPage() override;

    PushChannelSettings settings() const;
    void show_settings(const PushChannelSettings& settings);

    // The tab's title: "推送2" and the kind when there is one, e.g. "推送2 钉钉".
    QString title() const;

    void send_test_message();
    bool test_running() const { return test_running_; }

  signals:
    // The kind changed: the tab's title with it.
    void kind_changed();
    void test_finished(const korvane::DeliveryResult& result);

  private:
    void show_fields_of_kind();
    void show_test_result(const DeliveryResult& result);

    const int index_;
    QFormLayout* form_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QLineEdit* recipient_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLineEdit* sender_ = nullptr;
    std::vector<QCheckBox*> events_;  // one per kPushEventKinds
    QCheckBox* takes_report_ = nullptr;
    QPushButton* test_button_ = nullptr;
    QLabel* test_result_ = nullptr;

    bool test_running_ = false;
    // Last: the test message's sender ends before the controls it reports to.
    BackgroundJobs jobs_{this};
};

}  // namespace korvane
