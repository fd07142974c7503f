// The list of a row's checks in its history window, newest first: check time, 现在销量,
// 预计卖出, 现已领取, 转换率, 单子状态. Texts are converted when a cell is painted, so a long
// history costs nothing until it is scrolled to.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "history/history_record.h"

namespace korvane {

class HistoryChecksModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // The checks oldest first, as the history gives them.
    void set_records(std::vector<HistoryRecord> records);
    const std::vector<HistoryRecord>& records() const { return records_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    const HistoryRecord& record_at(int row) const;

    std::vector<HistoryRecord> records_;
};

}  // namespace korvane
