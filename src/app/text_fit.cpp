// Fitting texts into their controls.
#include "app/text_fit.h"

#include <algorithm>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

namespace korvane {
namespace {

// Shrinking stops at this size: below it a control keeps its cut text.
constexpr double kSmallestPointSize = 7.0;

bool label_fits(const QLabel* label) {
    if (label->text().isEmpty()) return true;
    const QRect room = label->contentsRect();
    // With word wrap, the label fits when the height its text needs at its current width is no
    // more than its height; the width cannot overflow.
    if (label->wordWrap()) return label->heightForWidth(label->width()) <= label->height();
    const QFontMetrics metrics = label->fontMetrics();
    // A single-line label needs both the text's advance and one line's height inside its contents
    // rect.
    return metrics.horizontalAdvance(label->text()) <= room.width() &&
           metrics.height() <= room.height();
}

bool button_fits(const QPushButton* button) {
    if (button->text().isEmpty()) return true;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The style's contents rectangle leaves out the bevel and padding, so the text is measured
    // against the room the style actually leaves.
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return button->fontMetrics().horizontalAdvance(button->text()) <= room.width();
}

bool group_title_fits(const QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    // The title fits only when the style places its label rectangle wholly within the box's width.
    return label.left() >= 0 && label.right() < group->width();
}

void shrink_until_fits(QWidget* control) {
    QFont font = control->font();
    double size = font.pointSizeF();
    // e.g. a 9-point button that fits at 8 goes to 8.5, then 8, and stops. A 7.2-point font never
    // shrinks, since 6.7 is below the floor. A pixel-sized font reports -1, so the loop never
    // runs.
    while (!text_fits(control) && size - 0.5 >= kSmallestPointSize) {
        size -= 0.5;
        font.setPointSizeF(size);
        control->setFont(font);
    }
}

}  // namespace

bool text_fits(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label_fits(label);
    if (const auto* button = qobject_cast<const QPushButton*>(control)) return button_fits(button);
    if (const auto* group = qobject_cast<const QGroupBox*>(control)) return group_title_fits(group);
    return true;
}

void fit_texts(const std::vector<QWidget*>& controls) {
    for (QWidget* control : controls) {
        if (!qobject_cast<QGroupBox*>(control)) shrink_until_fits(control);
    }
}

void centre_text_in(QLabel* label, const QWidget* frame) {
    const QRect inner = frame->contentsRect();
    // e.g. frame contents centred at y=50, a label at y=30 that is 30 high with 16-pixel text:
    // wanted 20, spare 14, shift 10. A 10-pixel top margin centres the text at 20 in the label.
    const int wanted = inner.center().y() - label->y();  // the centre, in the label
    const int spare = std::max(0, label->height() - label->fontMetrics().height());
    // The text is centred between the margins: a margin above moves it down, one below up.
    const int shift = std::clamp(2 * wanted - label->height(), -spare, spare);
    label->setContentsMargins(0, std::max(0, shift), 0, std::max(0, -shift));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

}  // namespace korvane
