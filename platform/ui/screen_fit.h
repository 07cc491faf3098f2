#pragma once
// Windows that fit the screen they appear on, down to 1024x768 at 100 %
// and 1280x1024 at 150 % (853x682 in the program's units).
//
//   1. The room of a window is the available area of its screen (the
//      screen under its parent, else the primary screen) less a title bar
//      (kTitleBarRoom) above it and a frame (kFrameRoom) around it.
//   2. FitToScreen keeps a window's size where it fits and shrinks it to
//      the room where it does not, never below what its layout needs; it
//      runs before every modal form of the program is shown.
//   3. A long page scrolls: MakeScrollable moves a page's layout into a
//      scroll area that fills the page, so the page needs little room of
//      its own and its controls keep their parents' order below it.
class QScrollArea;
class QSize;
class QWidget;

namespace kx {

inline constexpr int kTitleBarRoom = 30;
inline constexpr int kFrameRoom = 4;

// The room of the window (1.).
QSize RoomOnScreen(const QWidget& window);

// Sizes the top-level window to fit its room (2.).
void FitToScreen(QWidget& window);

// Wraps the page's layout and controls in a scroll area (3.); returns it.
// REQUIRES: the page has a layout.
QScrollArea* MakeScrollable(QWidget& page);

}  // namespace kx
