// The watch table as a Qt table model: the store behind the "检测表" view.
//
// Every WatchTable operation runs on the thread that owns the model (the user-interface
// thread): directly when called there, otherwise as a blocking queued call, so a single
// operation is atomic with respect to painting and to the other thread.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QPointer>
#include <QThread>
#include <memory>
#include <vector>

#include "watchlist/watch_table.h"

class QAbstractProxyModel;
class QItemSelectionModel;

namespace korvane {

class QtWatchTable final : public QAbstractTableModel, public WatchTable {
    Q_OBJECT
  public:
    explicit QtWatchTable(QObject* parent = nullptr);

    // The view's selection, for current_selection(). When the view shows the table through
    // `view_model` (filtered or sorted), its rows are mapped back to the table's.
    void set_selection_model(QItemSelectionModel* selection,
                             const QAbstractProxyModel* view_model = nullptr);

    // The cells of a row as they are stored, for the view's filter and order: on the owner
    // thread only, valid until the row next changes. Empty for a row that does not exist.
    std::string_view cell_view(int row, int column) const;
    CellViews cells(int row) const;

    int row_count() const override;
    int insert_row(int index = -1) override;
    void set_cell(int row, int column, const Text& text) override;
    Text get_cell(int row, int column) const override;
    void set_row_image(int row, int image) override;
    void delete_row(int row) override;
    void delete_all_rows() override;
    int current_selection() const override;
    void set_stale_figures(int row, const StaleFigures& stale) override;
    StaleFigures stale_figures(int row) const override;
    void append_rows(std::vector<WatchEntry> rows) override;
    void run_atomically(const std::function<void()>& step) override;
    void visit_rows(const std::function<void(const CellViews&)>& visit) const override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static constexpr int kIconSize = 26;
    // The row's state (a RowState as int) for any index of the row: what its colour follows.
    static constexpr int kRowStateRole = Qt::UserRole + 1;
    // True for a figure its row's last check could not read (see StaleFigures).
    static constexpr int kStaleRole = Qt::UserRole + 2;

  private:
    // A row's fourteen cells packed into one buffer: one allocation per row keeps a
    // 100,000-row table small and quick to fill.
    class Row {
      public:
        Row() = default;
        explicit Row(const WatchEntry& entry);
        std::string_view cell(int column) const;
        void set_cell(int column, std::string_view text);
        int image = -1;
        // Null while every figure is fresh, so a fresh row pays one pointer.
        std::unique_ptr<StaleFigures> stale;

      private:
        std::string data_;
        std::array<uint32_t, kWatchColumnCount> ends_{};
    };

    template <class F>
    auto on_owner_thread(F f) const;
    bool valid(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }

    std::vector<Row> rows_;
    QPointer<QItemSelectionModel> selection_;
    QPointer<const QAbstractProxyModel> view_model_;
    QIcon row_icon_;
};

}  // namespace korvane
