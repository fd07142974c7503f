// The history window "历史窗口" of one watch table row: a chart of its 现在销量 and 现已领取
// over time with the add-time figures and the moments the coupon ran out or came back, the
// list of its checks newest first, and "导出CSV". The history is read on a worker thread:
// the window shows at once and fills in when the reading is done (history_shown()). No
// history yet, or a history that cannot be read, is said in a label in place of the chart.
//
//     auto* w = new HistoryWindow(data_dir, {id, link, title, sales_at_add, claimed_at_add});
//     w->setAttribute(Qt::WA_DeleteOnClose);
//     w->show();
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/background_job.h"
#include "history/history_record.h"
#include "text/text.h"

class QChartView;
class QLabel;
class QPushButton;
class QTableView;

namespace korvane {

class Dialogs;
class HistoryChecksModel;
struct HistoryReading;

// The row the window is about: the watch table's cells, as system text.
struct HistoryWindowRow {
    Text product_id;      // column 3
    Text coupon_link;     // column 7
    Text title;           // column 2
    Text sales_at_add;    // column 4, 添加时销量
    Text claimed_at_add;  // column 9, 添加时已领
};

// Asks where the export goes; the empty string when the user cancels. The default opens a
// save dialog.
using ExportFileChooser = std::function<QString(QWidget* parent, const QString& suggested_name)>;

class HistoryWindow final : public QWidget {
    Q_OBJECT
  public:
    enum class Status {
        reading,     // the worker is still at it
        shown,       // chart and list show the row's checks
        no_history,  // no history file yet, or no check of this row in it
        unreadable,  // the file is there but is no readable history
    };

    HistoryWindow(std::filesystem::path data_dir, HistoryWindowRow row, QWidget* parent = nullptr);
    // Waits for the reading, which is one indexed query of a single row.
    ~HistoryWindow() override;

    // Tests and hosts: where the export asks for a file and where a failure is reported
    // (a message box by default). `dialogs` must outlive the window.
    void set_file_chooser(ExportFileChooser chooser) { choose_file_ = std::move(chooser); }
    void set_dialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

    Status status() const { return status_; }
    // The row's checks, oldest first, once shown.
    const std::vector<HistoryRecord>& records() const;

    // "导出CSV": asks for a file and writes the row's checks there.
    void export_csv();

  signals:
    // The reading is done and the window shows its outcome (see status()).
    void history_shown();

  private:
    void show_reading(const std::shared_ptr<HistoryReading>& reading);
    void show_notice(const QString& text);

    const std::filesystem::path data_dir_;
    const HistoryWindowRow row_;
    Status status_ = Status::reading;
    ExportFileChooser choose_file_;
    Dialogs* dialogs_ = nullptr;

    QLabel* notice_ = nullptr;
    QChartView* chart_view_ = nullptr;
    QTableView* checks_view_ = nullptr;
    HistoryChecksModel* checks_ = nullptr;
    QLabel* export_result_ = nullptr;
    QPushButton* export_button_ = nullptr;
    // Last: the reader ends before the controls it fills.
    BackgroundJobs jobs_{this};
};

}  // namespace korvane
