// Paints a watch table row in the colour of its state (green while the coupon exists, red once
// it is gone, amber after a failed check). A selected row keeps showing its state: its text
// keeps the state's colour on a light tint of the selection colour. A figure the last check
// could not read is grey.
#pragma once

#include <QStyledItemDelegate>

#include "watchlist/row_states.h"

class QAbstractItemView;

namespace korvane {

class RowColourDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit RowColourDelegate(QAbstractItemView* view);

    static QColor to_qcolor(Colour colour);
    static inline const QColor kStaleText{0x90, 0x90, 0x90};

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    // The row's state colour, or kColourDefault.
    static Colour colour_of(const QModelIndex& index);
};

}  // namespace korvane
