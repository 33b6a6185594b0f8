// The fixed numbers and names of the window and its controls. The rules below the window keep their
// own: the frame in selection/frame.h, the JPEG quality in save/jpeg.h, the clip names in save/naming.h.
#pragma once
#include "gfx/types.h"

namespace deskclip {

// The window's own colour, seen only where nothing is drawn: a light menu grey.
constexpr TColor clMenu = 0xF0F0F0;
constexpr int kDesignClientWidth = 703;
constexpr int kDesignClientHeight = 424;
constexpr int kDesignLeft = 298;
constexpr int kDesignTop = 107;

// Clip-button placement: a selection wider and taller than these gets that button centred on it.
constexpr int kLargeMinWidth = 500, kLargeMinHeight = 200;
constexpr int kSmallMinWidth = 110, kSmallMinHeight = 40;
// Room needed below and right of a narrow selection for the button to go below-right of it.
constexpr int kRoomBelow = 50, kRoomRight = 100;
constexpr int kAboveOffset = 30;                    // centre above the selection's top-left corner
constexpr int kBelowRightX = 10, kBelowRightY = 30;  // centre beyond the bottom-right corner

// The how-to picture gets out of the way inside this zone of the view.
constexpr TRect kHowtoZone{0, 0, 500, 238};

// Keys: an arrow moves by one pixel, with Shift by ten.
constexpr int kKeyStep = 1, kKeyBigStep = 10;

// The magnifier: a square of this many screen pixels around the point, each shown this many times larger
// with a one-pixel grid line, placed this far from the point.
constexpr int kLoupeCells = 21, kLoupeZoom = 8, kLoupeGap = 24;

// Sounds, looked up by relative name.
constexpr const char* kStartupSound = "startup.wav";
constexpr const char* kClipSound = "clip.wav";

}  // namespace deskclip
