// The status panel's controls and texts.
#include "app/status_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "text/code_page.h"

namespace korvane {
namespace {

QLabel* line_label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromUtf8(name));
    // Plain text format keeps table texts from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    // A long line is cut at the panel's edge rather than widening the panel.
    label->setMinimumWidth(1);
    return label;
}

QPushButton* button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

}  // namespace

StatusPanel::StatusPanel(QWidget* parent)
    : QWidget(parent),
      counts_label_(line_label(this, "状态计数")),
      progress_label_(line_label(this, "检测进度")),
      times_label_(line_label(this, "轮次时间")),
      event_list_(new QListWidget(this)) {
    event_list_->setObjectName(QString::fromUtf8("事件列表"));
    // Every event is one line elided at the right with no horizontal scrolling, so uniform sizes
    // let the list skip measuring each item.
    event_list_->setUniformItemSizes(true);
    event_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    event_list_->setTextElideMode(Qt::ElideRight);

    auto* export_button = button(this, "导出按钮", "导出表格…");
    auto* pacing_button = button(this, "检测设置按钮", "检测设置…");
    auto* alerts_button = button(this, "提醒设置按钮", "提醒设置…");
    auto* console_button = button(this, "网页控制台按钮", "网页控制台…");
    connect(export_button, &QPushButton::clicked, this, &StatusPanel::export_requested);
    connect(pacing_button, &QPushButton::clicked, this, &StatusPanel::pacing_settings_requested);
    connect(alerts_button, &QPushButton::clicked, this, &StatusPanel::alert_settings_requested);
    connect(console_button, &QPushButton::clicked, this, &StatusPanel::console_settings_requested);
    // The item's list position is used as its index in events_, so the list and events_ must keep
    // the same order and count. A position that events_ does not hold is ignored.
    connect(event_list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int at = event_list_->row(item);
        if (at < 0 || static_cast<size_t>(at) >= events_.events().size()) return;
        const RowKey& row = events_.events()[at].row;
        // Events of no row carry an empty key and emit nothing.
        if (!row.empty()) emit event_activated(row);
    });

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(export_button);
    buttons->addWidget(pacing_button);
    buttons->addWidget(alerts_button);
    buttons->addWidget(console_button);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    column->addWidget(counts_label_);
    column->addWidget(progress_label_);
    column->addWidget(times_label_);
    column->addWidget(event_list_, 1);
    column->addLayout(buttons);

    // Filling the labels now shows the default counts, "未在监视" and a dash for the last end before
    // any feed arrives.
    show_summary();
    show_times();
}

void StatusPanel::set_counts(const StateCounts& counts) {
    // Unchanged counts are skipped, so the throttled recounts do not re-emit summary_changed. An
    // empty label still gets painted even when the counts equal the stored ones.
    if (counts == counts_ && !counts_label_->text().isEmpty()) return;
    counts_ = counts;
    show_summary();
}

void StatusPanel::set_progress(const std::optional<PassProgress>& progress) {
    // Progress is always applied, since each report changes it.
    progress_ = progress;
    show_summary();
}

void StatusPanel::set_pass_times(const std::optional<DateTime>& last_end,
                                 const std::optional<DateTime>& next_start) {
    last_end_ = last_end;
    next_start_ = next_start;
    show_times();
}

void StatusPanel::add_event(const DateTime& time, const Text& title, const Text& text,
                            const RowKey& row) {
    // The event is kept in events_, whose capacity is kEventCount, as well as shown in the list.
    events_.add({time, title, text, row});
    const Text line =
        clock_text(time, now_local()) + "  " + text + (title.empty() ? "" : "  ") + title;
    auto* item = new QListWidgetItem(to_qstring(line));
    item->setToolTip(to_qstring(line));
    // The newest line goes on top, and lines past kEventCount are deleted from the bottom, so the
    // list holds at most 20.
    event_list_->insertItem(0, item);
    while (event_list_->count() > static_cast<int>(kEventCount))
        delete event_list_->takeItem(event_list_->count() - 1);
}

Text StatusPanel::summary() const {
    return summary_line(counts_, progress_);
}

void StatusPanel::show_summary() {
    const QString counts = to_qstring(counts_text(counts_));
    counts_label_->setText(counts);
    counts_label_->setToolTip(counts);
    const QString progress =
        progress_ ? to_qstring(progress_text(*progress_)) : QString::fromUtf8("未在监视");
    progress_label_->setText(progress);
    emit summary_changed(to_qstring(summary()));
}

void StatusPanel::show_times() {
    // Today is read once so that both times are formatted against the same day.
    const DateTime today = now_local();
    // A dash stands in for the last end when no pass has ended. The next-start part is left out
    // entirely while it is unknown.
    Text line = gbk("上轮结束 ") + (last_end_ ? clock_text(*last_end_, today) : gbk("—"));
    if (next_start_) line += gbk("  下轮开始 ") + clock_text(*next_start_, today);
    times_label_->setText(to_qstring(line));
    times_label_->setToolTip(to_qstring(line));
}

}  // namespace korvane
