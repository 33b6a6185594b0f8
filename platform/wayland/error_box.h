// The error report on Wayland: a modal box with a title line, the stop icon, wrapped text and one OK
// button, laid out as on X11.
#pragma once
#include <string>

#include "gfx/types.h"

// The box's layout in its own pixels, shared with the tests that press its button.
namespace errorbox {
constexpr int kPadding = 16;
constexpr int kTitleHeight = 30;
constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 500;
constexpr int kMinWidth = 280;
constexpr int kButtonWidth = 88, kButtonHeight = 28;

// Where the OK button lies in a box of the given size: bottom right.
constexpr TRect OkButton(int boxWidth, int boxHeight) {
  return {boxWidth - kPadding - kButtonWidth, boxHeight - kPadding - kButtonHeight, boxWidth - kPadding,
          boxHeight - kPadding};
}
}  // namespace errorbox
