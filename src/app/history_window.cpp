// The history window: reading off the window's thread, then chart, list and export.
#include "app/history_window.h"

#include <QChartView>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <system_error>

#include "app/history_chart.h"
#include "app/history_checks_model.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/window_placement_qt.h"
#include "history/history_csv.h"
#include "history/history_reader.h"
#include "history/history_series.h"
#include "text/code_page.h"

namespace korvane {

// What the worker hands over: the checks and the chart's figures, both made off the
// window's thread.
struct HistoryReading {
    HistoryWindow::Status status = HistoryWindow::Status::reading;
    std::vector<HistoryRecord> records;
    HistorySeries series;
    std::string error;  // UTF-8, when unreadable
};

namespace {

// Points per line of the chart: beyond it a line is thinned (keeping its peaks and dips), so
// that a row checked for months charts as fast as one checked for a week. The list and the
// export keep every check.
constexpr size_t kChartPoints = 2000;

// Enough for the chart's axes, legend and lines; the list below takes the rest.
constexpr int kChartMinHeight = 240;

std::shared_ptr<HistoryReading> read_row_history(const std::filesystem::path& file,
                                                 const Text& product_id, const Text& coupon_link) {
    auto reading = std::make_shared<HistoryReading>();
    std::error_code ec;
    const auto kind = std::filesystem::status(file, ec).type();
    if (kind == std::filesystem::file_type::not_found) {
        reading->status = HistoryWindow::Status::no_history;
        return reading;
    }
    HistoryReader reader;
    if (!reader.open(file) || !reader.row_history(product_id, coupon_link, reading->records)) {
        reading->status = HistoryWindow::Status::unreadable;
        reading->error = reader.error().empty() ? ec.message() : reader.error();
        return reading;
    }
    if (reading->records.empty()) {
        reading->status = HistoryWindow::Status::no_history;
        return reading;
    }
    reading->series = history_series(reading->records, kChartPoints);
    reading->status = HistoryWindow::Status::shown;
    return reading;
}

QString default_file_chooser(QWidget* parent, const QString& suggested_name) {
    return QFileDialog::getSaveFileName(parent, QString::fromUtf8("导出CSV"), suggested_name,
                                        QString::fromUtf8("CSV 文件 (*.csv)"));
}

std::filesystem::path path_of(const QString& file) {
    return std::filesystem::path(file.toStdU16String());
}

}  // namespace

HistoryWindow::HistoryWindow(std::filesystem::path data_dir, HistoryWindowRow row, QWidget* parent)
    : QWidget(parent, Qt::Window),
      data_dir_(std::move(data_dir)),
      row_(std::move(row)),
      choose_file_(default_file_chooser) {
    setObjectName(QString::fromUtf8("历史窗口"));
    setWindowTitle(QString::fromUtf8("检测历史 - ") + to_qstring(row_.title));

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(
        to_qstring(row_.title) + QString::fromUtf8("    ID：") + to_qstring(row_.product_id), this);
    heading->setObjectName(QString::fromUtf8("历史标题"));
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(heading);

    notice_ = new QLabel(QString::fromUtf8("正在读取检测历史…"), this);
    notice_->setObjectName(QString::fromUtf8("历史提示"));
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setMinimumHeight(kChartMinHeight);
    layout->addWidget(notice_, 3);

    chart_view_ = new QChartView(this);
    chart_view_->setObjectName(QString::fromUtf8("历史图表"));
    chart_view_->setRenderHint(QPainter::Antialiasing);
    chart_view_->setMinimumHeight(kChartMinHeight);
    chart_view_->hide();
    layout->addWidget(chart_view_, 3);

    checks_ = new HistoryChecksModel(this);
    checks_view_ = new QTableView(this);
    checks_view_->setObjectName(QString::fromUtf8("检测列表"));
    checks_view_->setModel(checks_);
    checks_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    checks_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fixed sizes: nothing is measured against the contents, so a long history shows at once.
    checks_view_->verticalHeader()->hide();
    checks_view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    checks_view_->verticalHeader()->setDefaultSectionSize(24);
    checks_view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    checks_view_->horizontalHeader()->setStretchLastSection(true);
    // The time column holds a run's first and last check and their count.
    checks_view_->setColumnWidth(0, 300);
    for (int c = 1; c < checks_->columnCount() - 1; ++c)
        checks_view_->setColumnWidth(c, 90);
    layout->addWidget(checks_view_, 2);

    auto* bottom = new QHBoxLayout;
    export_result_ = new QLabel(this);
    export_result_->setObjectName(QString::fromUtf8("导出提示"));
    bottom->addWidget(export_result_, 1);
    export_button_ = new QPushButton(QString::fromUtf8("导出CSV"), this);
    export_button_->setObjectName(QString::fromUtf8("导出CSV"));
    export_button_->setEnabled(false);
    connect(export_button_, &QPushButton::clicked, this, &HistoryWindow::export_csv);
    bottom->addWidget(export_button_);
    layout->addLayout(bottom);

    // 900 × 680 where the screen has room for it; on a 1024 × 600 screen as tall as its
    // available area allows, the chart and the list sharing the height.
    open_centred(this, QSize(900, 680));

    jobs_.start(
        [file = history_file_path(data_dir_), id = row_.product_id,
         link = row_.coupon_link](const JobLink&) { return read_row_history(file, id, link); },
        [this](const std::shared_ptr<HistoryReading>& reading) { show_reading(reading); });
}

HistoryWindow::~HistoryWindow() = default;

const std::vector<HistoryRecord>& HistoryWindow::records() const {
    return checks_->records();
}

void HistoryWindow::show_notice(const QString& text) {
    notice_->setText(text);
    notice_->show();
    chart_view_->hide();
}

void HistoryWindow::show_reading(const std::shared_ptr<HistoryReading>& reading) {
    status_ = reading->status;
    switch (status_) {
        case Status::no_history:
            show_notice(QString::fromUtf8("这一行还没有检测历史。"));
            break;
        case Status::unreadable:
            show_notice(QString::fromUtf8("检测历史无法读取，文件可能已损坏（") +
                        QString::fromStdString(reading->error) + QString::fromUtf8("）。"));
            break;
        default: {
            QChart* old = chart_view_->chart();
            chart_view_->setChart(
                build_history_chart(reading->series, row_.sales_at_add, row_.claimed_at_add));
            delete old;
            notice_->hide();
            chart_view_->show();
            checks_->set_records(std::move(reading->records));
            export_button_->setEnabled(true);
        }
    }
    emit history_shown();
}

void HistoryWindow::export_csv() {
    if (records().empty()) return;
    const QString suggested =
        QString::fromUtf8("检测历史-") + to_qstring(row_.product_id) + QStringLiteral(".csv");
    const QString file = choose_file_ ? choose_file_(this, suggested) : QString();
    if (file.isEmpty()) return;
    const HistoryExport result = export_records_csv(records(), path_of(file));
    if (result.ok) {
        export_result_->setText(
            QString::fromUtf8("已导出 %1 条检测记录到 %2").arg(result.records).arg(file));
        return;
    }
    export_result_->clear();
    QtDialogs fallback;
    Dialogs& dialogs = dialogs_ ? *dialogs_ : fallback;
    dialogs.message(gbk("导出失败：") + result.error, gbk("提示"), MessageButtons::ok);
}

}  // namespace korvane
