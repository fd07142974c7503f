#include "app/row_colour_delegate.h"

#include <QAbstractItemView>
#include <QPainter>

#include "app/qt_watch_table.h"

namespace korvane {

RowColourDelegate::RowColourDelegate(QAbstractItemView* view) : QStyledItemDelegate(view) {}

QColor RowColourDelegate::to_qcolor(Colour colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

Colour RowColourDelegate::colour_of(const QModelIndex& index) {
    const QVariant state = index.data(QtWatchTable::kRowStateRole);
    return state.isValid() ? state_colour(static_cast<RowState>(state.toInt())) : kColourDefault;
}

void RowColourDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The view has already filled a selected cell with the selection colour; a coloured row
    // starts again from the plain background, which initStyleOption then tints.
    if ((option.state & QStyle::State_Selected) && colour_of(index) != kColourDefault) {
        painter->fillRect(option.rect, option.palette.base());
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void RowColourDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const Colour colour = colour_of(index);
    // A figure the last check could not read is an earlier reading: grey, whatever the row.
    const bool stale = index.data(QtWatchTable::kStaleRole).toBool();
    if (stale) {
        option->palette.setColor(QPalette::Text, kStaleText);
        option->palette.setColor(QPalette::HighlightedText, kStaleText);
    }
    if (colour == kColourDefault) return;
    if (!stale) option->palette.setColor(QPalette::Text, to_qcolor(colour));
    if (option->state & QStyle::State_Selected) {
        // The selection shows as a light tint, so the state's colour still reads on it.
        QColor tint = option->palette.color(QPalette::Active, QPalette::Highlight);
        tint.setAlpha(60);
        option->state &= ~QStyle::State_Selected;
        option->backgroundBrush = QBrush(tint);
    }
}

}  // namespace korvane
