#pragma once
// Where the program's small pickers appear: horizontally centred over the
// active window, 40 pixels below its top edge.
class QWidget;

namespace kx {

// Moves the form accordingly; nothing when there is no active window (or
// the form itself is the active one).
void PlaceBelowActiveWindowTop(QWidget& form);

}  // namespace kx
