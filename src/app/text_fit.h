// Fixed-size controls whose text would be cut: the font is made smaller, half a point at a
// time, until the text fits (fonts differ between systems, the control sizes do not). And a
// label's text centred in the frame around it.
#pragma once

#include <vector>

class QLabel;
class QWidget;

namespace korvane {

// The labels and buttons among `controls` (group box titles are only checked: a group box's
// font would reach the controls inside it).
void fit_texts(const std::vector<QWidget*>& controls);

// True when the control's text shows whole at its size (controls without text: true).
bool text_fits(const QWidget* control);

// Moves the label's text (not the label) so that it sits in the middle of `frame`'s contents.
void centre_text_in(QLabel* label, const QWidget* frame);

}  // namespace korvane
